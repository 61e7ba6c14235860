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

bool isBlank(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

const char* skipBlanks(const char* cursor, const char* end) {
  while (cursor != end && isBlank(*cursor)) ++cursor;
  return cursor;
}

int hexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

int32_t decimalIn(const char* cursor, const char* end) {
  cursor = skipBlanks(cursor, end);
  bool negative = false;
  if (cursor != end && (*cursor == '+' || *cursor == '-')) negative = *cursor++ == '-';
  // Accumulate past the int32 range only as far as needed to clamp.
  int64_t value = 0;
  const int64_t ceiling = int64_t(std::numeric_limits<int32_t>::max()) + 1;
  for (; cursor != end && *cursor >= '0' && *cursor <= '9'; ++cursor)
    value = std::min(ceiling, value * 10 + (*cursor - '0'));
  if (negative) return static_cast<int32_t>(-value);
  return static_cast<int32_t>(std::min(value, ceiling - 1));
}

uint32_t hexIn(const char* cursor, const char* end) {
  cursor = skipBlanks(cursor, end);
  if (end - cursor > 2 && cursor[0] == '0' && (cursor[1] == 'x' || cursor[1] == 'X') && hexDigit(cursor[2]) >= 0)
    cursor += 2;
  uint64_t value = 0;
  for (int digit; cursor != end && (digit = hexDigit(*cursor)) >= 0; ++cursor)
    value = std::min<uint64_t>(uint64_t(0x100000000), value * 16 + uint64_t(digit));
  return value > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<uint32_t>(value);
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

FieldReader::FieldReader(const std::string& text) : m_pBegin(text.data()), m_nIndex(0) {
  // The scratch copy: up to the first NUL, at most 8191 characters.
  const std::size_t limit = std::min(text.size(), kFieldScratchSize - 1);
  m_pLast = std::find(m_pBegin, m_pBegin + limit, '\0');
  m_pEnd = fieldEnd(m_pBegin, m_pLast);
}

bool FieldReader::reach(unsigned index) {
  // The fields before it are passed over without being copied.
  for (; m_nIndex < index && m_pEnd != m_pLast; ++m_nIndex) {
    m_pBegin = m_pEnd + 1;
    m_pEnd = fieldEnd(m_pBegin, m_pLast);
  }
  return m_nIndex == index && m_pEnd != m_pLast;
}

std::string FieldReader::text(unsigned index, int& missing) {
  if (reach(index)) return std::string(m_pBegin, m_pEnd);
  missing = 1;
  return std::string();
}

int32_t FieldReader::decimal(unsigned index, int& missing) {
  if (reach(index)) return decimalIn(m_pBegin, m_pEnd);
  missing = 1;
  return 0;
}

uint32_t FieldReader::hex(unsigned index, int& missing) {
  if (reach(index)) return hexIn(m_pBegin, m_pEnd);
  missing = 1;
  return 0;
}

std::string field(const std::string& text, unsigned index, int& missing) {
  return FieldReader(text).text(index, missing);
}

int32_t decimalField(const std::string& text, unsigned index, int& missing) {
  return FieldReader(text).decimal(index, missing);
}

int32_t readDecimal(const std::string& text) { return decimalIn(text.data(), text.data() + text.size()); }

uint32_t readHex(const std::string& text) { return hexIn(text.data(), text.data() + text.size()); }
