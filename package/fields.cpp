#include "fields.h"

#include <algorithm>
#include <cstring>
#include <limits>

namespace {
// Where the field starting at `cursor` ends: its comma, else the line feed,
// else `end` (the field is missing).
const char* fieldEnd(const char* cursor, const char* end) {
  const char* separator = std::find(cursor, end, ',');
  return separator != end ? separator : std::find(cursor, end, '\n');
}
}  // namespace

std::string nextField(const char*& cursor, const char* end, int& missing) {
  const char* separator = fieldEnd(cursor, end);
  if (separator == end) {
    missing = 1;
    return std::string();
  }
  std::string value(cursor, separator);
  cursor = separator + 1;
  return value;
}

std::string field(const std::string& text, unsigned index, int& missing) {
  // The scratch copy: up to the first NUL, at most 8191 characters.
  const std::size_t limit = std::min(text.size(), kFieldScratchSize - 1);
  const char* begin = text.data();
  const char* end = std::find(begin, begin + limit, '\0');
  const char* cursor = begin;
  // The fields before it are passed over without being copied.
  for (unsigned i = 0; i < index; ++i) {
    const char* separator = fieldEnd(cursor, end);
    if (separator == end) {
      missing = 1;
      return std::string();
    }
    cursor = separator + 1;
  }
  return nextField(cursor, end, missing);
}

namespace {
bool isBlank(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

std::size_t skipBlanks(const std::string& text) {
  std::size_t i = 0;
  while (i < text.size() && isBlank(text[i])) ++i;
  return i;
}

int hexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}
}  // namespace

int32_t readDecimal(const std::string& text) {
  std::size_t i = skipBlanks(text);
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  // Accumulate past the int32 range only as far as needed to clamp.
  int64_t value = 0;
  const int64_t ceiling = int64_t(std::numeric_limits<int32_t>::max()) + 1;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i)
    value = std::min(ceiling, value * 10 + (text[i] - '0'));
  if (negative) return static_cast<int32_t>(-value);
  return static_cast<int32_t>(std::min(value, ceiling - 1));
}

uint32_t readHex(const std::string& text) {
  std::size_t i = skipBlanks(text);
  if (i + 2 < text.size() && text[i] == '0' && (text[i + 1] == 'x' || text[i + 1] == 'X') &&
      hexDigit(text[i + 2]) >= 0)
    i += 2;
  uint64_t value = 0;
  for (int digit; i < text.size() && (digit = hexDigit(text[i])) >= 0; ++i)
    value = std::min<uint64_t>(uint64_t(0x100000000), value * 16 + uint64_t(digit));
  return value > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<uint32_t>(value);
}
