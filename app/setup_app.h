// The application object: shows the splash window, relaunches a small setup
// from the temporary directory, and otherwise runs the progress window.
//
// InitInstance does the whole run and sets m_nExitCode, the code the process
// ends with (run_end.h). An instance that started another one to do the run
// (the temporary copy, or the elevated instance) waits for it and takes its
// code. The uninstaller copy is the exception: it cannot wait from the file the
// run deletes, so it hands over (see handover.h).
#pragma once

#include <windows.h>

#include <string>

#include "command_line.h"
#include "unattended.h"

class CSetupDlg;

class CSetupApp {
 public:
  CSetupApp();
  // Does the whole run; returns FALSE like every run of the setup, so the process ends after it.
  BOOL InitInstance();

  // The splash window (dialog 149) while it is shown, else null.
  HWND m_hSplash;
  // The process's command line after the program name.
  std::string m_strCommandLine;
  // The unattended switches that follow the program name (or the uninstall request).
  RunSwitches m_switches;
  unsigned m_nExitCode;

 private:
  // false when the run ends here (an invalid command line, or the switches' list).
  bool readSwitches(const UninstallRequest& request);
  // Runs the progress object, with or without its window; false when its window could not be made.
  bool runProgress(CSetupDlg& progress);
};

// The one application object of the process.
extern CSetupApp theApp;
