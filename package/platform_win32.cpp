#include <windows.h>

#include "platform.h"

uint32_t lastSystemError() { return GetLastError(); }

uint32_t currentProcessId() { return GetCurrentProcessId(); }

bool runningModulePath(char* buffer, std::size_t capacity) {
  const DWORD length = GetModuleFileNameA(nullptr, buffer, static_cast<DWORD>(capacity));
  // A length equal to the capacity means the path was cut.
  return length > 0 && length < capacity;
}
