// Helpers of the Windows-side tests that run once per user language: which
// variant of the texts a run expects, and text conversions for comparing them.
#pragma once

#include <windows.h>

#include <cstdlib>
#include <string>

enum Variant { kEnglish, kFrench, kChinese };

// The variant the test run was registered for (VOXA_EXPECTED_VARIANT, see voxa_add_language_tests).
inline int expectedVariant() {
  const char* value = std::getenv("VOXA_EXPECTED_VARIANT");
  return value ? std::atoi(value) : kEnglish;
}

inline std::wstring fromCodePage(UINT codePage, const char* text) {
  const int size = MultiByteToWideChar(codePage, 0, text, -1, nullptr, 0);
  std::wstring wide(static_cast<size_t>(size), L'\0');
  MultiByteToWideChar(codePage, 0, text, -1, &wide[0], size);
  wide.resize(static_cast<size_t>(size) - 1);
  return wide;
}

inline std::string toCodePage(UINT codePage, const std::wstring& wide) {
  const int size = WideCharToMultiByte(codePage, 0, wide.c_str(), -1, nullptr, 0, nullptr, nullptr);
  std::string text(static_cast<size_t>(size), '\0');
  WideCharToMultiByte(codePage, 0, wide.c_str(), -1, &text[0], size, nullptr, nullptr);
  text.resize(static_cast<size_t>(size) - 1);
  return text;
}

inline std::wstring widen(const char* utf8) { return fromCodePage(CP_UTF8, utf8); }
inline std::string narrow(const std::wstring& wide) { return toCodePage(CP_UTF8, wide); }
inline std::string toThreadAnsi(const std::wstring& wide) { return toCodePage(CP_THREAD_ACP, wide); }
