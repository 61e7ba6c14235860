/* An opening program for the worker's tests. It ends with the exit code that
   VOXA_OPENING_EXIT names (21930, the quiet end, without it); with
   VOXA_OPENING_ASK set it first shows a box and waits for it to be answered. */
#include <stdlib.h>
#include <windows.h>

int WINAPI WinMain(HINSTANCE instance, HINSTANCE previous, LPSTR commandLine, int show) {
  const char* code = getenv("VOXA_OPENING_EXIT");
  (void)instance;
  (void)previous;
  (void)commandLine;
  (void)show;
  if (getenv("VOXA_OPENING_ASK")) MessageBoxA(NULL, "The opening program runs.", "Opening program", MB_OK);
  return code ? atoi(code) : 21930;
}
