// The C99 formatter behind snprintf and vsnprintf, replaced for the stub.
//
// The library's own one handles every conversion, floating point included, and
// pulls in close to 30 KB. The stub formats only %s, %d, %u and %x with flags,
// width and precision (its code and its message catalogue), which the system's
// msvcrt.dll formats alike. That one does not know the C99 length modifiers
// (%zu, %jd, %hhu), so stub code keeps to these conversions. This gives it the
// C99 contract: the result is always terminated inside the buffer, and the
// return value is the full length of the text, also when it did not fit or when
// the buffer is empty.
#include <stdarg.h>
#include <stddef.h>
#include <stdio.h>

extern "C" int __cdecl __mingw_vsnprintf(char* buffer, size_t capacity, const char* format, va_list arguments) {
  va_list measured;
  va_copy(measured, arguments);
  const int length = _vscprintf(format, measured);
  va_end(measured);
  if (capacity == 0 || length < 0) return length;
  _vsnprintf(buffer, capacity, format, arguments);
  if (static_cast<size_t>(length) >= capacity) buffer[capacity - 1] = '\0';
  return length;
}
