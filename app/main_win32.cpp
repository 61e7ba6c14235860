// Entry point of voxasetup.exe: hands the run to the application object and
// ends the process with the run's exit code. It ends at once, without the C
// runtime's clean-up: after a confirmed Cancel the worker is still suspended
// wherever it was.
#include <windows.h>

#include "setup_app.h"

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
  theApp.InitInstance();
  ExitProcess(theApp.m_nExitCode);
}
