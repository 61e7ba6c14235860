#include <windows.h>

#include "catalogue.h"

namespace {
// The string tables hold sixteen strings a block, each its length and its
// characters. Read here as LoadStringW reads them (block number / 16 + 1, the
// language the loader picks), without the window library, which a quiet run
// never loads otherwise.
constexpr WORD kStringTable = 6;
constexpr unsigned kStringsPerBlock = 16;

// The string as stored in the resource, not NUL-terminated; length 0 when absent.
const wchar_t* findResourceString(unsigned number, int* length) {
  *length = 0;
  const HMODULE module = GetModuleHandleW(nullptr);
  const HRSRC block = FindResourceW(module, MAKEINTRESOURCEW(number / kStringsPerBlock + 1), MAKEINTRESOURCEW(kStringTable));
  const WORD* entry = block ? static_cast<const WORD*>(LockResource(LoadResource(module, block))) : nullptr;
  if (!entry) return nullptr;
  for (unsigned skipped = number % kStringsPerBlock; skipped > 0; --skipped) entry += 1 + *entry;
  *length = *entry;
  return reinterpret_cast<const wchar_t*>(entry + 1);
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
  int length = 0;
  const wchar_t* wide = findResourceString(number, &length);
  return std::wstring(wide ? wide : L"", static_cast<size_t>(length));
}
