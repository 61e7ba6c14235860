#include "setup_app.h"

#include <commctrl.h>

#include "catalogue.h"
#include "command_line.h"
#include "dialog.h"
#include "handover.h"
#include "relaunch.h"
#include "run_log.h"
#include "resource.h"
#include "run_end.h"
#include "message_box.h"
#include "setup_dlg.h"

CSetupApp theApp;

namespace {
// The copy's path and command, when this instance should run as the temporary copy.
bool prepareTemporaryCopy(const std::string& tail, std::string& copyPath, std::string& command) {
  // The size first: a large setup, the usual one, runs where it is, and needs no temporary path.
  char running[MAX_PATH];
  DWORD length = GetModuleFileNameA(nullptr, running, MAX_PATH);
  if (length == 0 || length >= MAX_PATH) return false;
  LARGE_INTEGER size = {};
  HANDLE file = CreateFileA(running, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                            OPEN_EXISTING, 0, nullptr);
  const bool sizeKnown = file != INVALID_HANDLE_VALUE && GetFileSizeEx(file, &size);
  if (file != INVALID_HANDLE_VALUE) CloseHandle(file);
  if (!mustRelaunch(sizeKnown, static_cast<uint64_t>(size.QuadPart))) return false;

  char temporary[MAX_PATH];
  length = GetTempPathA(MAX_PATH, temporary);
  if (length == 0 || length >= MAX_PATH) return false;
  char longTemporary[MAX_PATH];
  length = GetLongPathNameA(temporary, longTemporary, MAX_PATH);
  if (length == 0 || length >= MAX_PATH) return false;
  copyPath = std::string(longTemporary) + kRelaunchCopyName;
  // Already the temporary copy: it never relaunches again, whatever its size.
  if (lstrcmpiA(running, copyPath.c_str()) == 0) return false;

  if (!CopyFileA(running, copyPath.c_str(), FALSE)) return false;
  command = relaunchCommand(copyPath, tail);
  return true;
}

void registerControlClasses() {
  INITCOMMONCONTROLSEX controls = {sizeof controls, ICC_PROGRESS_CLASS | ICC_LISTVIEW_CLASSES | ICC_USEREX_CLASSES};
  InitCommonControlsEx(&controls);
}

HANDLE startTemporaryCopy(const std::string& copyPath, std::string& command) {
  STARTUPINFOA startup = {sizeof startup};
  startup.dwFlags = STARTF_USESHOWWINDOW;
  startup.wShowWindow = SW_SHOW;
  PROCESS_INFORMATION process = {};
  if (!CreateProcessA(copyPath.c_str(), &command[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                      &process))
    return nullptr;
  CloseHandle(process.hThread);
  return process.hProcess;
}
}  // namespace

CSetupApp::CSetupApp() : m_hSplash(nullptr), m_nExitCode(kExitDone) {}

BOOL CSetupApp::InitInstance() {
  // A disk that is not ready or a missing library is reported by the run, never by a system box.
  SetErrorMode(SEM_FAILCRITICALERRORS);
  char running[MAX_PATH];
  const DWORD length = GetModuleFileNameA(nullptr, running, MAX_PATH);
  m_strCommandLine = commandLineTail(GetCommandLineA(), length > 0 && length < MAX_PATH ? running : "");
  const UninstallRequest request = parseUninstallRequest(m_strCommandLine);
  if (!readSwitches(request)) return FALSE;

  // A run with windows registers the common controls they use first; a quiet
  // run has none, and leaves their library unloaded.
  if (!m_switches.quiet) registerControlClasses();
  // The splash object lives for the whole run; the progress window destroys its window.
  Dialog splash(IDD_SPLASH, m_switches.unattended() ? nullptr : GetDesktopWindow());
  if (!m_switches.unattended() && splash.createModeless()) {
    m_hSplash = splash.handle();
    UpdateWindow(m_hSplash);
  }

  const bool uninstalls = request.present && request.hasComma;
  std::string copyPath;
  std::string command;
  if (prepareTemporaryCopy(m_strCommandLine, copyPath, command)) {
    HandoverOffer offer;
    if (uninstalls) offer.open(request.directory);
    if (HANDLE copy = startTemporaryCopy(copyPath, command)) {
      if (m_hSplash) DestroyWindow(m_hSplash);
      m_hSplash = nullptr;
      m_nExitCode = offer.waitForCode(copy);
      CloseHandle(copy);
      return FALSE;
    }
  }

  HandoverDelivery delivery(uninstalls ? request.directory : std::string());
  CSetupDlg* progress = new CSetupDlg;
  if (!runProgress(*progress)) {
    m_nExitCode = kExitFailed;
  } else if (HANDLE elevated = progress->elevatedInstance()) {
    m_nExitCode = waitForExitCode(elevated);
  } else {
    m_nExitCode = progress->exitCode();
    if (uninstalls) delivery.deliver(m_nExitCode, progress->result() == 1 && progress->m_bRemoveAll);
  }
  // A worker left suspended still points into the window's state, and may hold a lock freeing it would need.
  if (!progress->workerLeftSuspended()) delete progress;
  return FALSE;
}

// A quiet run has no window: the progress object runs it without one.
bool CSetupApp::runProgress(CSetupDlg& progress) {
  if (!m_switches.quiet) return progress.runModal() != Dialog::kNotShown;
  progress.runUnshown();
  return true;
}

// An invalid command line ends the run before anything is done, as does the
// switches' list (/? or /help); with /quiet neither shows a box.
bool CSetupApp::readSwitches(const UninstallRequest& request) {
  std::string problem;
  bool valid = parseRunSwitches(request.options, m_switches, problem);
  if (valid && namesNoDirectory(request)) {
    valid = false;
    problem = "/uninstall names no installation directory";
  }
  if (!valid) {
    m_nExitCode = kExitInvalidCommandLine;
    // The other switches are still read: a /log named beside the fault says what went wrong.
    RunLog log;
    if (m_switches.hasLog && log.open(m_switches.logPath)) {
      log.write("Command line: " + m_strCommandLine);
      log.write("Invalid command line: " + problem);
      log.write(formatText("Nothing done: exit code %u", m_nExitCode));
    }
    if (!m_switches.quiet) showMessage(nullptr, "Invalid command line: " + problem, MB_ICONERROR);
    return false;
  }
  if (!m_switches.help) return true;
  if (!m_switches.quiet) showMessage(nullptr, switchesHelpText(), MB_ICONINFORMATION);
  m_nExitCode = kExitDone;
  return false;
}
