// The progress window (dialog 102): status line, step and total progress bars,
// detail line, logo and banner, and a Cancel button. It stays open for the
// whole run and owns the installation state, which it shows every 50 ms.
// The worker's thread adds one tick as it ends, so the result is seen at once.
//
// Initialisation checks administrator rights (starting an elevated instance
// when they are missing), reads the uninstall request, fixes the Program Files
// folders and starts the timer and the worker thread, which gets the window.
// The first tick that sees the worker's result ends the window: error box,
// final message or restart prompt, or nothing for a quiet end. Cancel suspends
// the worker while it asks. Yes before the feature pass ends the run with the
// worker left suspended, and the process must then end at once (see
// workerLeftSuspended); Yes during the pass asks the worker to stop between
// two files and put everything back, and the window ends on its result.
//
// An unattended run (/quiet, /passive) shows no box: the log says how the run
// ended. With /quiet there is no window at all (runUnshown): the same steps,
// the worker on its thread while this one waits for it; the restart prompt is
// left out with /quiet or /norestart, the exit code saying a restart is due.
#pragma once

#include <windows.h>

#include <memory>
#include <string>

#include "dialog.h"
#include "dialog_paint.h"
#include "elevation.h"
#include "progress_requests.h"
#include "installation_lock.h"
#include "state.h"
#include "thread.h"
#include "unattended_run.h"
#include "worker_entry.h"

class CSetupDlg : public Dialog, public InstallationState {
 public:
  using WorkerProcedure = void (*)(CSetupDlg& dialog);

  // The worker procedure and the administrator check are the system's own
  // unless a test names others.
  explicit CSetupDlg(WorkerProcedure worker = runInstallationWorker, Elevation& elevation = systemElevation());
  ~CSetupDlg() override;

  // The run without a window (/quiet): initialisation, the worker and the
  // end as the window would do them; returns once the run has ended.
  void runUnshown();

  // The process exit code the run ended with (run_end.h); valid once runModal returned.
  unsigned exitCode() const { return m_nExitCode; }
  // The elevated instance that took over the run (this one only waits for it), or null.
  HANDLE elevatedInstance() const { return m_hElevated; }
  // Cancel was confirmed: the worker stays suspended wherever it was, possibly
  // holding a lock of the heap or the loader, so nothing may be released.
  bool workerLeftSuspended() const { return m_bWorkerLeftSuspended; }
  // The switches, the log and what the worker found of them.
  UnattendedRun& unattendedRun() { return m_unattended; }
  // Where the worker asks for a caption and for the window shown or hidden.
  ProgressWindowRequests& windowRequests() { return m_windowRequests; }

 protected:
  bool onInitDialog() override;
  void onTimer(UINT_PTR timerId) override;
  // Enter: nothing. The window has no OK; only the worker's result ends it.
  void onOK() override;
  // Cancel, Escape and the close box: the question.
  void onCancel() override;
  void onDestroy() override;
  bool onMessage(UINT message, WPARAM wParam, LPARAM lParam, INT_PTR* result) override;

 private:
  // Initialisation steps; false when the run already ended.
  bool prepareRun();
  bool checkAdministrator(const std::string& tail);
  bool readUninstallRequest(const std::string& tail);
  bool openLog();
  // False, the run ended with 1618, when another run holds the machine.
  bool takeInstallationLock();
  // A box, unless the run is unattended.
  void tell(const std::string& text, UINT style);
  void startWorker();

  // Kills the timer: from then on no tick, the timer's or the worker's, looks at the result again.
  void stopRefresh();
  // Ends the run when the worker has left its result.
  void endOnResult();
  void showState();
  void showCaption();
  void carryOutRequest(WPARAM visible);
  void endWithError(int result);
  void endFinished();
  void endQuietly(int outcome);
  // Shows the system's restart prompt; true when the user started the restart.
  bool promptRestart();
  void releaseBuffers();
  // What the end of the run releases besides the window: the update library and the working directory.
  void releaseRun();
  void finish(INT_PTR dialogResult, unsigned exitCode);

  static DWORD WINAPI workerThread(void* argument);

  WorkerProcedure m_pfnWorker;
  Elevation* m_pElevation;
  std::unique_ptr<Thread> m_pWorker;  // kept for the window's whole life, so Cancel can always suspend it
  DialogPaint m_paint;
  HICON m_hIcon = nullptr;
  HANDLE m_hElevated = nullptr;
  unsigned m_nExitCode = 0;
  bool m_bRefreshing = false;  // the timer runs: a tick may end the window
  bool m_bEnded = false;       // finish was called: the exit code is the run's
  bool m_bAsking = false;
  bool m_bWorkerLeftSuspended = false;
  bool m_bKeptHidden = false;  // the worker asked for the window hidden: no show of the dialog manager's
  UnattendedRun m_unattended;
  ProgressWindowRequests m_windowRequests;
  InstallationLock m_lock;
};
