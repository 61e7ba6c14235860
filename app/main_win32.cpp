// Entry point of voxasetup.exe: registers the common control classes the
// dialogs use, hands the run to the application object and ends the process
// with the run's exit code. It ends at once, without the C runtime's clean-up:
// after a confirmed Cancel the worker is still suspended wherever it was.
#include <windows.h>

#include <commctrl.h>

#include "setup_app.h"

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
  INITCOMMONCONTROLSEX controls = {sizeof controls, ICC_PROGRESS_CLASS | ICC_LISTVIEW_CLASSES | ICC_USEREX_CLASSES};
  InitCommonControlsEx(&controls);
  theApp.InitInstance();
  ExitProcess(theApp.m_nExitCode);
}
