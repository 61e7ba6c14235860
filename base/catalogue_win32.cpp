#include <windows.h>

#include "catalogue.h"

namespace {
// The string as stored in the resource, not NUL-terminated; length 0 when absent.
const wchar_t* findResourceString(unsigned number, int* length) {
  const wchar_t* text = nullptr;
  *length = LoadStringW(GetModuleHandleW(nullptr), number, reinterpret_cast<LPWSTR>(&text), 0);
  return text;
}
}  // namespace

std::string loadMessage(unsigned number) {
  int length = 0;
  const wchar_t* wide = findResourceString(number, &length);
  if (length <= 0) return std::string();
  const int size = WideCharToMultiByte(CP_THREAD_ACP, 0, wide, length, nullptr, 0, nullptr, nullptr);
  std::string text(static_cast<size_t>(size), '\0');
  if (size > 0) WideCharToMultiByte(CP_THREAD_ACP, 0, wide, length, &text[0], size, nullptr, nullptr);
  return text;
}

std::wstring loadMessageWide(unsigned number) {
  wchar_t buffer[1024];
  const int length = LoadStringW(GetModuleHandleW(nullptr), number, buffer, 1024);
  return std::wstring(buffer, length > 0 ? static_cast<size_t>(length) : 0);
}
