// More failure paths of the C++ runtime, replaced for the stub alone (see
// runtime_win32.cpp): locks and condition variables report a failing system
// call with std::system_error, and an empty std::function call with
// bad_function_call. The library's versions sit in objects with other
// functions that programs using its threads need (the Windows-side tests do),
// so these replacements are linked into the stub only, where nothing else of
// those objects is used. The stub's exception types alone pulled in the
// library's old string implementation, over 40 KB.
#include <bits/functexcept.h>

#include <cstdlib>

namespace std {
void __throw_system_error(int) { std::abort(); }
void __throw_bad_function_call() { std::abort(); }
}  // namespace std
