#include "setup_dlg.h"

#include <commctrl.h>

#include "resource.h"
#include "setup_app.h"

CSetupDlg::CSetupDlg() : Dialog(IDD_PROGRESS) { bindText(IDC_STATUS, &m_strStatus); }

bool CSetupDlg::onInitDialog() {
  // The empty status replaces the template's initial text at once.
  Dialog::onInitDialog();
  SendDlgItemMessageA(handle(), IDC_STEP_PROGRESS, PBM_SETRANGE, 0, MAKELPARAM(0, 100));
  SendDlgItemMessageA(handle(), IDC_TOTAL_PROGRESS, PBM_SETRANGE, 0, MAKELPARAM(0, 100));
  if (theApp.m_hSplash) {
    DestroyWindow(theApp.m_hSplash);
    theApp.m_hSplash = nullptr;
  }
  return true;
}
