#include "setup_app.h"

#include "dialog.h"
#include "resource.h"
#include "setup_dlg.h"

CSetupApp theApp;

CSetupApp::CSetupApp() : m_hSplash(nullptr) {}

BOOL CSetupApp::InitInstance() {
  // The splash object lives for the whole run; the progress window destroys its window.
  Dialog splash(IDD_SPLASH, GetDesktopWindow());
  if (splash.createModeless()) {
    m_hSplash = splash.handle();
    UpdateWindow(m_hSplash);
  }
  CSetupDlg progress;
  progress.runModal();
  return FALSE;
}
