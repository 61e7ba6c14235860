// The application object: shows the splash window and runs the progress window.
#pragma once

#include <windows.h>

class CSetupApp {
 public:
  CSetupApp();
  // Does the whole run; returns FALSE like every run of the setup, so the process ends after it.
  BOOL InitInstance();

  // The splash window (dialog 149) while it is shown, else null.
  HWND m_hSplash;
};

// The one application object of the process.
extern CSetupApp theApp;
