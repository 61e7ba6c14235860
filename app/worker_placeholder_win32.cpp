// Stand-in for the installation worker until the engine provides it: it shows
// that the window follows the worker (a status, both bars moving) and ends with
// an error that says nothing was installed. It installs nothing.
#include <windows.h>

#include "catalogue.h"
#include "setup_dlg.h"
#include "worker_entry.h"

void runInstallationWorker(CSetupDlg& dialog) {
  dialog.setStatus(loadMessage(kMsgReadingPackageInfo));
  for (int percent = 0; percent <= 100; percent += 10) {
    dialog.m_nStepProgress = percent;
    dialog.m_nTotalProgress = percent / 2;
    Sleep(20);
  }
  dialog.m_strError = "Nothing was installed: this setup has no installation worker yet ";
  dialog.publishResult(-1);
}
