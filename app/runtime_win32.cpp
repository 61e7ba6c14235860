// Failure paths of the C++ runtime, kept small for the size-limited setup stub.
//
// The library's own versions throw exception objects that carry strings and
// print a demangled message when uncaught; together they pull in more than
// 100 KB. The setup catches none of them (errors travel as result codes), so
// each one ends the process at once, as an uncaught exception would.
// Linking fails with "multiple definition" when code starts to use a throw
// function that is not listed here: add it below.
#include <cstdlib>

namespace __gnu_cxx {
void __verbose_terminate_handler() { std::abort(); }
}  // namespace __gnu_cxx

namespace std {
void __throw_bad_alloc() { std::abort(); }
void __throw_bad_array_new_length() { std::abort(); }
void __throw_length_error(const char*) { std::abort(); }
void __throw_logic_error(const char*) { std::abort(); }
void __throw_out_of_range(const char*) { std::abort(); }
void __throw_out_of_range_fmt(const char*, ...) { std::abort(); }
void __throw_invalid_argument(const char*) { std::abort(); }
}  // namespace std
