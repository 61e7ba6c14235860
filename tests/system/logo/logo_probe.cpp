// Runs the logo step on a bitmap file as the worker does, with a hidden
// stand-in for the progress window, and reports every visible window the step
// created on this thread as the system saw it at creation, with how long it
// lived (the system's own hidden helper windows are left out):
//   LOGO windows=N
//   LOGO window class=STATIC style=0x... exstyle=0x... x=.. y=.. cx=.. cy=.. shown_ms=..
// The exit code is the number of such windows.
#include <windows.h>

#include <cstdio>
#include <string>
#include <vector>

#include "logo.h"

namespace {

struct Created {
  HWND window;
  std::string className;
  CREATESTRUCTA create;
  DWORD createdAt;
  DWORD destroyedAt;
};
std::vector<Created> g_created;

std::string classOf(LPCSTR name) {
  if (IS_INTRESOURCE(name)) return "#" + std::to_string(reinterpret_cast<ULONG_PTR>(name));
  return name;
}

LRESULT CALLBACK watchWindows(int code, WPARAM wParam, LPARAM lParam) {
  HWND window = reinterpret_cast<HWND>(wParam);
  if (code == HCBT_CREATEWND) {
    const CREATESTRUCTA& create = *reinterpret_cast<CBT_CREATEWNDA*>(lParam)->lpcs;
    if (create.style & WS_VISIBLE) g_created.push_back(Created{window, classOf(create.lpszClass), create, GetTickCount(), 0});
  } else if (code == HCBT_DESTROYWND) {
    for (Created& c : g_created)
      if (c.window == window) c.destroyedAt = GetTickCount();
  }
  return CallNextHookEx(nullptr, code, wParam, lParam);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: logo_probe BITMAP\n");
    return 100;
  }
  HHOOK hook = SetWindowsHookExA(WH_CBT, watchWindows, nullptr, GetCurrentThreadId());
  showLogoFile(argv[1]);
  UnhookWindowsHookEx(hook);
  std::printf("LOGO windows=%u screen=%dx%d\n", static_cast<unsigned>(g_created.size()),
              GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN));
  for (const Created& c : g_created)
    std::printf("LOGO window class=%s style=0x%lx exstyle=0x%lx x=%d y=%d cx=%d cy=%d shown_ms=%lu\n",
                c.className.c_str(), static_cast<unsigned long>(c.create.style),
                static_cast<unsigned long>(c.create.dwExStyle), c.create.x, c.create.y, c.create.cx, c.create.cy,
                static_cast<unsigned long>(c.destroyedAt - c.createdAt));
  std::fflush(stdout);
  return static_cast<int>(g_created.size());
}
