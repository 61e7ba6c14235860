/* unicows.dll as every package carries it: the installer loads it for the
   three resource update functions, which this library forwards to the
   system's own (see unicows.def). */
#include <windows.h>

BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID reserved) {
  (void)instance;
  (void)reason;
  (void)reserved;
  return TRUE;
}
