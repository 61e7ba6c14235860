// The worker and the administrator check of scripted_setup.exe: the real
// application object and progress window (with the stub's entry point) over a
// worker and an administrator check that end-to-end tests choose through the
// environment. Only this test program reads these variables; the shipped stub
// links the real worker and the system's check.
//
// VOXA_SCRIPTED_WORKER: "error" (result -12, message 12 for "data.zip", system
//   error 2), "quiet" (result 2), "done" (result 1), "removed" (result 1 after
//   a whole removal, m_bRemoveAll), "busy" (moves the step bar until the run is
//   cancelled). The status shows what the worker was started with:
//   "language N, directory [DIR], tail [COMMAND LINE AFTER THE NAME]", and
//   ", no system error boxes" once the process's error mode says so.
// VOXA_SCRIPTED_ADMIN: "marked": an administrator only when the command line
//   has "runasadmin" (so the first instance elevates, for real, through the
//   shell); anything else: an administrator.
#include <windows.h>

#include <string>

#include "catalogue.h"
#include "command_line.h"
#include "elevation.h"
#include "setup_app.h"
#include "setup_dlg.h"
#include "worker_entry.h"

namespace {
std::string variable(const char* name) {
  char value[64] = {};
  const DWORD length = GetEnvironmentVariableA(name, value, sizeof value);
  return length > 0 && length < sizeof value ? value : "";
}

class ScriptedElevation : public Elevation {
 public:
  Membership checkAdministrator() override {
    if (variable("VOXA_SCRIPTED_ADMIN") != "marked") return kAdministrator;
    return marksElevatedInstance(theApp.m_strCommandLine) ? kAdministrator : kNotAdministrator;
  }
  uint32_t startElevated(const std::string& parameters, HWND owner, HANDLE* process) override {
    return startElevatedInstance(parameters, owner, process);
  }
};

ScriptedElevation g_elevation;
}  // namespace

Elevation& systemElevation() { return g_elevation; }

void runInstallationWorker(CSetupDlg& dialog) {
  const bool systemBoxesOff = (GetErrorMode() & SEM_FAILCRITICALERRORS) != 0;
  dialog.setStatus("language " + std::to_string(dialog.m_nUninstallLanguage) + ", directory [" +
                   dialog.m_strSourceDir + "], tail [" + theApp.m_strCommandLine + "]" +
                   (systemBoxesOff ? ", no system error boxes" : ""));
  dialog.m_nStepProgress = 40;
  dialog.m_nTotalProgress = 20;
  const std::string script = variable("VOXA_SCRIPTED_WORKER");
  if (script == "busy") {
    for (unsigned step = 0;; ++step) {
      dialog.m_nStepProgress = static_cast<int>(step % 101);
      Sleep(20);
    }
  }
  if (script == "error") {
    dialog.m_strError = formatMessage(kMsgCannotOpenFile, "data.zip");
    dialog.m_dwLastError = ERROR_FILE_NOT_FOUND;
    dialog.publishResult(-12);
    return;
  }
  dialog.m_bRemoveAll = script == "removed";
  dialog.publishResult(script == "quiet" ? 2 : 1);
}
