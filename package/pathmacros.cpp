#include "pathmacros.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace {
struct Macro {
  const char* name;
  const std::string& value;
};

// Bounds the search by the capacity, so a buffer without a NUL yields all its bytes instead of
// being read past its end.
std::string bufferText(const char* buffer, std::size_t capacity) {
  const char* end = static_cast<const char*>(std::memchr(buffer, 0, capacity));
  return std::string(buffer, end ? end : buffer + capacity);
}

// The first macro in search order that occurs in the text, with its position.
bool findFirstMacro(const std::string& text, const Macro (&macros)[3], const Macro*& found,
                    std::size_t& position) {
  // Array order decides, not position in the text. The closing ">" keeps "<ProgramFiles>" from
  // matching inside "<ProgramFiles64>".
  for (const Macro& macro : macros) {
    position = text.find(macro.name);
    if (position != std::string::npos) {
      found = &macro;
      return true;
    }
  }
  return false;
}

std::string substitute(const std::string& text, std::size_t position, const Macro& macro) {
  const std::size_t after = position + std::strlen(macro.name);
  const bool separatorFollows = after < text.size() && (text[after] == '/' || text[after] == '\\');
  std::string result = text.substr(0, position) + macro.value;
  // With the value "C:\App", "<InstallDir>bin" becomes "C:\App\bin", and a bare "<InstallDir>"
  // becomes "C:\App\".
  if (!separatorFollows) result += '\\';
  result += text.substr(after);
  return result;
}
}  // namespace

std::string expandPathMacros(const PathMacroValues& values, const std::string& text) {
  const Macro macros[3] = {
      {"<InstallDir>", values.installDir},
      {"<ProgramFiles>", values.programFiles},
      {"<ProgramFiles64>", values.programFiles64},
  };
  std::string result = text;
  const Macro* macro = nullptr;
  std::size_t position = 0;
  for (unsigned n = 0; n < kMaxMacroSubstitutions && findFirstMacro(result, macros, macro, position); ++n) {
    std::string expanded = substitute(result, position, *macro);
    if (expanded.size() >= kMacroBufferSize) break;
    result.swap(expanded);
  }
  std::replace(result.begin(), result.end(), '/', '\\');
  return result;
}

void settleProgramFolder(char* value, std::size_t capacity) {
  std::size_t length = bufferText(value, capacity).size();
  if (length == capacity) value[--length] = 0;  // keep it a C string
  if (length == 0) {
    std::snprintf(value, capacity, "%s", "c:\\Program Files");
    return;
  }
  if (value[length - 1] == '\\') value[length - 1] = 0;
}
