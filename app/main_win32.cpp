// Entry point of voxasetup.exe: registers the common control classes the
// dialogs use and hands the run to the application object.
#include <windows.h>

#include <commctrl.h>

#include "setup_app.h"

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
  INITCOMMONCONTROLSEX controls = {sizeof controls, ICC_PROGRESS_CLASS | ICC_LISTVIEW_CLASSES | ICC_USEREX_CLASSES};
  InitCommonControlsEx(&controls);
  theApp.InitInstance();
  return 0;
}
