#include <cerrno>
#include <unistd.h>

#include "platform.h"

uint32_t lastSystemError() { return static_cast<uint32_t>(errno); }

uint32_t currentProcessId() { return static_cast<uint32_t>(getpid()); }

bool runningModulePath(char* buffer, std::size_t capacity) {
  const ssize_t length = readlink("/proc/self/exe", buffer, capacity);
  // readlink adds no NUL, and a full buffer may hold a cut path.
  if (length <= 0 || static_cast<std::size_t>(length) >= capacity) return false;
  buffer[length] = 0;
  return true;
}
