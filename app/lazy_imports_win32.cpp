// The stub's lazy imports: the window, drawing, shell, COM and internet
// libraries are loaded on the first call of one of their functions, not at
// start-up (tools/gen_lazy_imports.py writes the thunks that come here). A
// silent run with nothing to do needs none of them, and under Wine loading
// them took longer than the rest of such a run.
//
// A library is looked for in the system folder only, never beside the setup
// (a download folder may hold anything); systems without that search flag
// take the library by its name, as their loader would for an import. The
// common controls keep the version the manifest asks for: a name alone is
// what the side-by-side redirection applies to.
#include <windows.h>

#include "run_end.h"

namespace {
struct LazyLibrary {
  HMODULE module;
  char name[1];
};

// A thunk is a call of its library's entry followed by the function's name.
constexpr int kThunkCallSize = 5;

HMODULE loadSystemLibrary(const char* name) {
  HMODULE module = LoadLibraryExA(name, nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
  if (!module && GetLastError() == ERROR_INVALID_PARAMETER) module = LoadLibraryA(name);
  return module;
}
}  // namespace

// Every import pointer, holding its thunk until the function is resolved.
extern "C" FARPROC voxaLazyPointersBegin[];
extern "C" FARPROC voxaLazyPointersEnd[];

// Two threads may resolve the same function at once: each finds the same
// address, and the library's second load only counts up its references.
extern "C" FARPROC __stdcall voxaResolveLazyImport(LazyLibrary* library, const char* name) {
  HMODULE module = library->module;
  if (!module) library->module = module = loadSystemLibrary(library->name);
  const FARPROC address = module ? GetProcAddress(module, name) : nullptr;
  // A system without the library or the function could not have started the
  // setup with load-time imports either; the run cannot go on.
  if (!address) ExitProcess(kExitFailed);
  const FARPROC thunk = reinterpret_cast<FARPROC>(name - kThunkCallSize);
  for (FARPROC* pointer = voxaLazyPointersBegin; pointer != voxaLazyPointersEnd; ++pointer)
    if (*pointer == thunk) *pointer = address;
  return address;
}
