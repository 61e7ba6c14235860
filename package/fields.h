// Field splitter: the one reader of every comma-separated text of the installer
// (package directory slots, the installation info record, file-list lines,
// installed-state records).
//
// Fields are separated by commas, with no quoting, no escaping and no trimming.
// A field ends at the next comma or, when no comma is left, at the next line
// feed; with neither, the field is missing. So the last field of a text is only
// present when a line feed follows it.
//
// The missing flag is owned by the caller: these functions only ever set it.
// Clear it before reading a record, test it after the reads you need.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// `field` works on a copy of at most this many bytes, NUL included: a longer
// text is read as its first 8191 characters (file-list pieces never exceed it).
constexpr std::size_t kFieldScratchSize = 8192;

// The field starting at `cursor` within [cursor, end); moves `cursor` past the
// separator. With no comma and no line feed left, sets `missing`, returns ""
// and leaves `cursor` alone. Bytes are taken as they are (a NUL is data here),
// and the search never looks past `end`.
std::string nextField(const char*& cursor, const char* end, int& missing);

// Field number `index` (from 0) of `text`, taken up to its first NUL and at most
// 8191 characters. Sets `missing` and returns "" when that field or one before
// it does not exist.
std::string field(const std::string& text, unsigned index, int& missing);

// readDecimal of that field, without the copy.
int32_t decimalField(const std::string& text, unsigned index, int& missing);

// The same reads of several fields of one text in a single walk over it, in
// increasing order of their numbers: each read goes on from the field read
// before. The text must outlive the reader.
class FieldReader {
 public:
  explicit FieldReader(const std::string& text);
  std::string text(unsigned index, int& missing);
  int32_t decimal(unsigned index, int& missing);
  uint32_t hex(unsigned index, int& missing);

 private:
  // Moves to field `index`; false when it is missing.
  bool reach(unsigned index);

  const char* m_pLast;   // where the scratch copy would end
  const char* m_pBegin;  // the field reached
  const char* m_pEnd;    // its separator; m_pLast when it is missing
  unsigned m_nIndex;
};

// Lenient decimal: leading blanks skipped, optional sign, digits up to the first
// other character; empty or non-numeric text reads 0. Clamped to the int32 range.
int32_t readDecimal(const std::string& text);

// Unsigned 32-bit hexadecimal: leading blanks and an optional "0x" skipped, then
// the leading hexadecimal digits; none reads 0. Values over 32 bits read 0xFFFFFFFF.
uint32_t readHex(const std::string& text);
