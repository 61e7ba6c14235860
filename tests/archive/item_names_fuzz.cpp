// The item-name rule on arbitrary names: whatever an archive calls an item,
// one the rule lets through is written under a bare name that stays in the
// destination directory (no separator, stream, "." or "..", device name,
// trailing dot or blank), and its directories climb nowhere. Input: the first
// byte says whether the item is a directory, the rest is its stored name.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "archive_files.h"
#include "item_names.h"
#include "path_rules.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const bool directory = data[0] & 1;
  const std::string name(reinterpret_cast<const char*>(data + 1), size - 1);
  const std::string bare = bareName(name);
  if (name.size() < bare.size() || name.compare(name.size() - bare.size(), bare.size(), bare) != 0) __builtin_trap();
  if (!isSafeItemName(name, directory)) return 0;

  if (name.empty() || name[0] == '/' || name[0] == '\\' || name.find(':') != std::string::npos) __builtin_trap();
  std::size_t start = 0;
  while (start <= name.size()) {
    std::size_t end = name.find_first_of("/\\", start);
    if (end == std::string::npos) end = name.size();
    if (name.compare(start, end - start, "..") == 0 && end - start == 2) __builtin_trap();
    start = end + 1;
  }
  if (directory) return 0;
  if (bare.empty() || bare.find_first_of("/\\:<>\"|?*") != std::string::npos) __builtin_trap();
  if (bare.find_first_not_of('.') == std::string::npos || bare.back() == '.' || bare.back() == ' ') __builtin_trap();
  for (char c : bare)
    if (static_cast<unsigned char>(c) < 0x20) __builtin_trap();
  if (isReservedDeviceName(bare)) __builtin_trap();
  if (joinPath("/dest", bare) != "/dest/" + bare) __builtin_trap();
  return 0;
}
