// The worker thread's procedure: the portable sequence over the progress
// window's state, with the Windows host around that window, wrapped for an
// unattended run in the host that answers for the user.
#include "engine.h"
#include "host_win32.h"
#include "setup_dlg.h"
#include "systemprofile.h"
#include "unattended_host.h"
#include "worker_entry.h"

void runInstallationWorker(CSetupDlg& dialog) {
  UnattendedRun& run = dialog.unattendedRun();
  WindowsEngineHost windows(dialog.handle(), &dialog.windowRequests(), &run.log, !run.unattended());
  if (!run.unattended()) {
    runWorker(dialog, windows);
    return;
  }
  UnattendedHost host(windows, run.switches, detectSystemProfile(), GetUserDefaultLCID(), run.invalidChoice);
  runWorker(dialog, host);
}
