#include "setup_dlg.h"

#include <commctrl.h>

#include "catalogue.h"
#include "command_line.h"
#include "results.h"
#include "files.h"
#include "message_box.h"
#include "pathmacros.h"
#include "resource.h"
#include "run_end.h"
#include "setup_app.h"

namespace {
constexpr UINT_PTR kRefreshTimer = 1;
constexpr UINT kRefreshPeriodMs = 50;
// Posted by the worker's thread once the worker has returned: one more tick.
constexpr UINT kWorkerEnded = WM_APP + 41;
constexpr COLORREF kControlBackground = RGB(77, 88, 210);
constexpr int kIconResource = 128;
// shell32's RestartDialog has no name in the export table, only this ordinal.
constexpr WORD kRestartDialogOrdinal = 59;
using RestartDialogProcedure = int(WINAPI*)(HWND owner, LPCWSTR prompt, DWORD how);
}  // namespace

CSetupDlg::CSetupDlg(WorkerProcedure worker, Elevation& elevation)
    : Dialog(IDD_PROGRESS), m_pfnWorker(worker), m_pElevation(&elevation), m_paint(kControlBackground) {}

CSetupDlg::~CSetupDlg() {
  if (m_hElevated) CloseHandle(m_hElevated);
}

bool CSetupDlg::onInitDialog() {
  Dialog::onInitDialog();
  // The executable has no icon 128 (its application icon is group 1), so this stays null as the window expects.
  m_hIcon = LoadIconA(GetModuleHandleA(nullptr), MAKEINTRESOURCEA(kIconResource));
  setItemText(IDC_STATUS, status());
  if (!prepareRun()) return true;
  m_bRefreshing = SetTimer(handle(), kRefreshTimer, kRefreshPeriodMs, nullptr) != 0;
  m_windowRequests.attach(handle());
  startWorker();
  SendDlgItemMessageA(handle(), IDC_STEP_PROGRESS, PBM_SETRANGE, 0, MAKELPARAM(0, 100));
  SendDlgItemMessageA(handle(), IDC_TOTAL_PROGRESS, PBM_SETRANGE, 0, MAKELPARAM(0, 100));
  m_paint.create();
  if (theApp.m_hSplash) {
    DestroyWindow(theApp.m_hSplash);
    theApp.m_hSplash = nullptr;
  }
  // Shown now rather than when the dialog loop first idles: a result that
  // comes sooner would otherwise put its box over a window never shown.
  if (!m_unattended.quiet()) ShowWindow(handle(), SW_SHOW);
  return true;
}

void CSetupDlg::runUnshown() {
  if (prepareRun()) {
    startWorker();
    m_pWorker->join();
    endOnResult();
  }
  // A worker that left no result ended without saying how: the run failed.
  if (!m_bEnded) finish(IDCANCEL, kExitFailed);
  releaseRun();
}

bool CSetupDlg::prepareRun() {
  const std::string& tail = theApp.m_strCommandLine;
  m_unattended.switches = theApp.m_switches;
  if (!checkAdministrator(tail) || !readUninstallRequest(tail) || !openLog() || !takeInstallationLock()) return false;
  fixProgramFiles(*this);
  return true;
}

// Before the worker starts, so a log that cannot be written stops the run before anything is done.
bool CSetupDlg::openLog() {
  const RunSwitches& switches = m_unattended.switches;
  if (!switches.hasLog || m_unattended.log.open(switches.logPath)) {
    m_unattended.log.write("Command line: " + theApp.m_strCommandLine);
    return true;
  }
  if (!m_unattended.quiet()) showMessage(handle(), "Cannot create the log file " + switches.logPath, MB_ICONERROR);
  finish(IDCANCEL, kExitInvalidCommandLine);
  return false;
}

// Held until the window object goes, past the worker's end and the removal of its working directory.
bool CSetupDlg::takeInstallationLock() {
  if (m_lock.take()) return true;
  const unsigned exitCode = kExitAnotherInstallation;
  m_unattended.log.write(formatText("Another installation is in progress: exit code %u", exitCode));
  tell(loadMessage(kMsgAnotherInstallation), MB_ICONEXCLAMATION);
  finish(IDCANCEL, exitCode);
  return false;
}

void CSetupDlg::tell(const std::string& text, UINT style) {
  if (!m_unattended.unattended()) showMessage(handle(), text, style);
}

bool CSetupDlg::checkAdministrator(const std::string& tail) {
  // A check that fails counts as an administrator: the run goes on and meets the rights it has.
  if (m_pElevation->checkAdministrator() != Elevation::kNotAdministrator) return true;
  if (marksElevatedInstance(tail)) {
    tell("Can't elevate privileges", MB_ICONERROR);
    finish(2, kExitFailed);
    return false;
  }
  HANDLE elevated = nullptr;
  const uint32_t error =
      m_pElevation->startElevated(elevatedParameters(parseUninstallRequest(tail)), handle(), &elevated);
  if (error == 0) {
    m_hElevated = elevated;
    finish(1, kExitDone);
    return false;
  }
  if (error == ERROR_CANCELLED) {
    tell("User abort", MB_ICONINFORMATION);
    finish(2, kExitCancelled);
    return false;
  }
  return true;
}

bool CSetupDlg::readUninstallRequest(const std::string& tail) {
  const UninstallRequest request = parseUninstallRequest(tail);
  if (!request.present) return true;
  m_nUninstallLanguage = request.language;
  if (!request.hasComma) {
    finish(IDCANCEL, kExitFailed);
    return false;
  }
  m_strSourceDir = request.directory;
  return true;
}

void CSetupDlg::startWorker() {
  m_pWorker.reset(new Thread);
  m_pWorker->start(workerThread, this);
}

DWORD WINAPI CSetupDlg::workerThread(void* argument) {
  CSetupDlg* dialog = static_cast<CSetupDlg*>(argument);
  // Taken before the run: once the result is out, the window may end and its object go.
  const HWND window = dialog->handle();
  dialog->m_pfnWorker(*dialog);
  if (window) PostMessageA(window, kWorkerEnded, 0, 0);
  return 0;
}

void CSetupDlg::onTimer(UINT_PTR) {
  // While the Cancel question is open the worker is suspended: nothing can
  // change, and a result it left just before must wait for the answer.
  if (m_bAsking) return;
  showState();
  endOnResult();
}

void CSetupDlg::endOnResult() {
  const int outcome = result();
  if (outcome < 0) {
    endWithError(outcome);
  } else if (outcome == 1) {
    endFinished();
  } else if (outcome == kResultQuietEnd || outcome == kResultDeclined || outcome == kResultCancelled) {
    endQuietly(outcome);
  }
}

void CSetupDlg::stopRefresh() {
  if (m_bRefreshing) KillTimer(handle(), kRefreshTimer);
  m_bRefreshing = false;
}

void CSetupDlg::showCaption() {
  std::string caption;
  if (m_windowRequests.takeCaption(caption)) SetWindowTextA(handle(), caption.c_str());
}

void CSetupDlg::showState() {
  showCaption();
  std::string statusText;
  std::string detailText;
  // The worker may be replacing a text right now: the controls keep the last one shown.
  if (readShownTexts(statusText, detailText)) {
    setItemText(IDC_STATUS, statusText);
    setItemText(IDC_PROGRESS_TEXT, detailText);
  }
  SendDlgItemMessageA(handle(), IDC_STEP_PROGRESS, PBM_SETPOS, static_cast<WPARAM>(m_nStepProgress), 0);
  SendDlgItemMessageA(handle(), IDC_TOTAL_PROGRESS, PBM_SETPOS, static_cast<WPARAM>(m_nTotalProgress), 0);
}

// The caption first: the worker hides the window to run a program, and the
// hidden window should carry the product's caption by then.
void CSetupDlg::carryOutRequest(WPARAM visible) {
  showCaption();
  m_bKeptHidden = !visible;
  ShowWindow(handle(), m_bKeptHidden ? SW_HIDE : SW_SHOW);
  m_windowRequests.shown();
}

void CSetupDlg::endWithError(int outcome) {
  stopRefresh();
  std::string systemText;
  if (m_dwLastError != 0) {
    char* buffer = nullptr;
    const DWORD length = FormatMessageA(
        FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS | FORMAT_MESSAGE_ALLOCATE_BUFFER, nullptr,
        m_dwLastError, MAKELANGID(LANG_NEUTRAL, SUBLANG_DEFAULT), reinterpret_cast<char*>(&buffer), 0, nullptr);
    if (length > 0 && buffer) systemText.assign(buffer, length);
    if (buffer) LocalFree(buffer);
  }
  m_strError = assembleErrorText(m_strError, outcome, m_dwLastError, systemText);
  tell(m_strError, MB_ICONERROR);
  releaseBuffers();
  const bool invalid = m_unattended.invalidChoice.load();
  const unsigned exitCode = invalid ? kExitInvalidCommandLine : exitCodeForResult(outcome, false);
  if (invalid) {
    m_unattended.log.write(formatText("Invalid command line, nothing done: exit code %u", exitCode));
  } else {
    m_unattended.log.write(formatText("%s: %s", outcome == kResultOptionsCancelled ? "Cancelled" : "Error", m_strError.c_str()));
    m_unattended.log.write(formatText("Result: %d, exit code %u", outcome, exitCode));
  }
  finish(IDCANCEL, exitCode);
}

void CSetupDlg::endFinished() {
  releaseBuffers();
  stopRefresh();
  bool restartPending = false;
  if (m_bRestartNeeded) {
    const bool prompt = !m_unattended.quiet() && !m_unattended.switches.noRestart;
    restartPending = !prompt || !promptRestart();
  } else {
    tell(loadMessage(m_bRemoveAll ? kMsgUninstallationDone : kMsgInstallationDone), MB_ICONINFORMATION);
  }
  const unsigned exitCode = exitCodeForResult(1, restartPending);
  m_unattended.log.write(formatText("%s%s: exit code %u", m_bRemoveAll ? "Uninstallation done" : "Installation done",
                                    restartPending ? ", a restart is needed" : "", exitCode));
  finish(IDOK, exitCode);
}

bool CSetupDlg::promptRestart() {
  HMODULE shell = GetModuleHandleA("shell32.dll");
  if (!shell) shell = LoadLibraryA("shell32.dll");
  const RestartDialogProcedure restartDialog = shell ? reinterpret_cast<RestartDialogProcedure>(
      reinterpret_cast<void*>(GetProcAddress(shell, MAKEINTRESOURCEA(kRestartDialogOrdinal)))) : nullptr;
  if (!restartDialog) return false;
  const std::wstring prompt = loadMessageWide(kMsgRestartPrompt);
  return restartDialog(handle(), prompt.c_str(), EWX_REBOOT) == IDYES;
}

void CSetupDlg::endQuietly(int outcome) {
  releaseBuffers();
  stopRefresh();
  const unsigned exitCode = exitCodeForResult(outcome, false);
  const char* how = outcome == kResultDeclined    ? "Declined by the user"
                    : outcome == kResultCancelled ? "Cancelled by the user, everything put back"
                                                  : "Ended quietly";
  m_unattended.log.write(formatText("%s: exit code %u", how, exitCode));
  finish(IDOK, exitCode);
}

void CSetupDlg::onOK() {}

void CSetupDlg::onCancel() {
  // Asked once: the worker is already putting everything back.
  if (m_nCancelRequested) return;
  // Everything the question needs is ready before the worker stops: while it
  // is suspended it may hold the heap's lock, so nothing here allocates.
  const std::string question = loadMessage(kMsgReallyCancel);
  const std::string caption = applicationName();
  m_bAsking = true;
  if (m_pWorker) m_pWorker->suspend();
  if (MessageBoxA(handle(), question.c_str(), caption.c_str(), MB_YESNO | MB_ICONQUESTION) != IDYES) {
    if (m_pWorker) m_pWorker->resume();
    m_bAsking = false;
    return;
  }
  // Once placing began the worker stops between two files and puts back
  // what it changed; the timer ends the window on its result (1602).
  if (m_pWorker && m_nPlacingBegun) {
    m_nCancelRequested = 1;
    m_pWorker->resume();
    m_bAsking = false;
    return;
  }
  // The buffers are not released: the process ends with the window, and
  // freeing them could wait for a heap lock the suspended worker holds.
  m_bWorkerLeftSuspended = m_pWorker != nullptr;
  finish(IDCANCEL, kExitCancelled);
}

void CSetupDlg::releaseBuffers() {
  m_pInstInfo.reset();
  m_pFileListZip.reset();
}

void CSetupDlg::finish(INT_PTR dialogResult, unsigned exitCode) {
  m_nExitCode = exitCode;
  m_bEnded = true;
  endDialog(dialogResult);
}

void CSetupDlg::onDestroy() {
  stopRefresh();
  m_paint.release();
  releaseRun();
}

void CSetupDlg::releaseRun() {
  // A suspended worker may be inside the library; the process ends without unloading it.
  if (m_hUnicows && !m_bWorkerLeftSuspended) {
    FreeLibrary(static_cast<HMODULE>(m_hUnicows));
    m_hUnicows = nullptr;
  }
  // The run's own working directory, with whatever it still holds ("unicows.dll"
  // once unloaded, a closing program that asked for a quiet end).
  if (!m_bWorkerLeftSuspended && result() != 0 && !m_strWorkingDir.empty()) deleteDirectoryTree(m_strWorkingDir);
}

bool CSetupDlg::onMessage(UINT message, WPARAM wParam, LPARAM lParam, INT_PTR* result) {
  if (m_paint.handle(handle(), message, wParam, result)) return true;
  switch (message) {
    case kProgressWindowRequest:
      carryOutRequest(wParam);
      *result = TRUE;
      return true;
    case kWorkerEnded:
      // A tick that ended the window already has stopped the timer (its box may be open right now).
      if (m_bRefreshing) onTimer(kRefreshTimer);
      *result = TRUE;
      return true;
    case WM_WINDOWPOSCHANGING:
      // The dialog manager shows a modal dialog by itself once its loop first
      // runs idle or delivers a timer, which can come after the worker hid it:
      // a quiet run, and a window the worker hid, stay hidden.
      if (m_unattended.quiet() || m_bKeptHidden) reinterpret_cast<WINDOWPOS*>(lParam)->flags &= ~SWP_SHOWWINDOW;
      return false;
    case WM_QUERYDRAGICON:
      *result = reinterpret_cast<INT_PTR>(m_hIcon);
      return true;
    default:
      return false;
  }
}
