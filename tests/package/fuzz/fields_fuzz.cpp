// The field splitter, number readers, path macros and language texts on
// arbitrary text. Input: first byte chooses a field index, the rest splits at
// the first NUL into the text and the installation directory value.
#include <cstring>
#include <string>

#include "fields.h"
#include "languages.h"
#include "pathmacros.h"
#include "state.h"
#include "systemprofile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const unsigned index = data[0] % 32;
  const std::string input(reinterpret_cast<const char*>(data + 1), size - 1);
  const std::size_t split = input.find('\0');
  const std::string text = input.substr(0, split);
  const std::string value = split == std::string::npos ? std::string() : input.substr(split + 1);

  int missing = 0;
  const std::string taken = field(text, index, missing);
  if (missing && !taken.empty()) __builtin_trap();
  readDecimal(taken);
  readHex(taken);
  const char* cursor = text.data();
  const char* end = cursor + text.size();
  for (int flag = 0; !flag;) {
    const char* before = cursor;
    nextField(cursor, end, flag);
    if (cursor < before || cursor > end) __builtin_trap();
  }

  const PathMacroValues values{value, "C:\\Program Files (x86)", value.substr(0, kPathBufferSize - 1)};
  const std::string expanded = expandPathMacros(values, text);
  if (expanded.size() >= kMacroBufferSize && expanded.size() > text.size()) __builtin_trap();

  std::string resolved = text;
  resolveText(resolved, kOfferedLanguages[index % kOfferedCount].code);
  languageMatches(text, index);
  SystemProfile profile;
  isApplicable(text, 1, profile, missing);
  return 0;
}
