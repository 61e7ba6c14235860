// The worker thread's procedure: the portable sequence over the progress
// window's state, with the Windows host around that window.
#include "engine.h"
#include "host_win32.h"
#include "setup_dlg.h"
#include "worker_entry.h"

void runInstallationWorker(CSetupDlg& dialog) {
  WindowsEngineHost host(dialog.handle(), &dialog.windowRequests(), &dialog.unattendedRun());
  runWorker(dialog, host);
}
