/*
 * Checks an untrusted bitmap block and works out where its pixel bits lie. locateBitmapBits picks
 * a reader by header size; the reader fills HeaderFacts and rejects unsupported bit counts and
 * compressions. bitsOffsetOf then derives the start of the bits from those facts, and the
 * remaining checks compare table, offset and bit size with the bytes at hand. The order matters:
 * the header size must be checked before a reader indexes the block.
 */
#include "bitmap_layout.h"

namespace {

constexpr uint32_t kCoreHeaderSize = 12;
constexpr uint32_t kInfoHeaderSize = 40;
constexpr uint32_t kBiRgb = 0;
constexpr uint32_t kBiRle8 = 1;
constexpr uint32_t kBiRle4 = 2;
constexpr uint32_t kBiBitfields = 3;
constexpr uint64_t kMaxSystemColours = 256;
constexpr uint64_t kLargestSide = 0xFFFF;  // the window takes width and height as 16-bit values

uint16_t read16(const unsigned char* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }
uint32_t read32(const unsigned char* p) {
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
         static_cast<uint32_t>(p[3]) << 24;
}

// What the header says, widened so that no sum below can overflow.
struct HeaderFacts {
  uint32_t headerSize = 0;
  uint64_t width = 0;
  uint64_t rows = 0;
  bool topDown = false;
  uint32_t bitCount = 0;
  uint32_t compression = kBiRgb;
  uint64_t imageSize = 0;
  uint64_t colourCount = 0;  // 0: none given
};

bool readCoreHeader(const unsigned char* block, HeaderFacts& facts) {
  facts.width = read16(block + 4);
  facts.rows = read16(block + 6);
  facts.bitCount = read16(block + 10);
  return facts.bitCount == 1 || facts.bitCount == 4 || facts.bitCount == 8 || facts.bitCount == 24;
}

bool compressionFits(const HeaderFacts& facts) {
  switch (facts.compression) {
    case kBiRgb:
      return true;
    case kBiRle8:
      return facts.bitCount == 8;
    case kBiRle4:
      return facts.bitCount == 4;
    case kBiBitfields:
      // Below 40 bytes the value means another compression (OS/2 headers).
      return (facts.bitCount == 16 || facts.bitCount == 32) && facts.headerSize >= kInfoHeaderSize;
    default:
      return false;
  }
}

bool readLongHeader(const unsigned char* block, HeaderFacts& facts) {
  const int32_t width = static_cast<int32_t>(read32(block + 4));
  const int32_t height = static_cast<int32_t>(read32(block + 8));
  if (width < 0) return false;
  facts.width = static_cast<uint64_t>(width);
  facts.topDown = height < 0;
  // Widening before the negation matters for the lowest height: -2147483648 becomes 2147483648
  // rows instead of overflowing, and the kLargestSide check then refuses it.
  facts.rows = facts.topDown ? static_cast<uint64_t>(-static_cast<int64_t>(height)) : static_cast<uint64_t>(height);
  facts.bitCount = read16(block + 14);
  // Each optional field is read only when the header reaches its last byte (16 + 4 = 20, for
  // instance); otherwise the default in HeaderFacts stands.
  if (facts.headerSize >= 20) facts.compression = read32(block + 16);
  if (facts.headerSize >= 24) facts.imageSize = read32(block + 20);
  if (facts.headerSize >= 36) facts.colourCount = read32(block + 32);
  const uint32_t b = facts.bitCount;
  if (b != 1 && b != 4 && b != 8 && b != 16 && b != 24 && b != 32) return false;
  if (!compressionFits(facts)) return false;
  // A compressed bitmap is stored bottom-up and carries its own size.
  return facts.compression == kBiRgb || facts.compression == kBiBitfields || (!facts.topDown && facts.imageSize);
}

uint64_t bitsOffsetOf(const HeaderFacts& facts) {
  const uint64_t header = facts.headerSize;
  // With 8 bits the table ends at 12 + 3 * 256 = 780.
  if (header == kCoreHeaderSize) return facts.bitCount == 24 ? header : header + 3 * (uint64_t{1} << facts.bitCount);
  switch (facts.bitCount) {
    case 24:
      return header;
    case 16:
    case 32:
      // A 40-byte header with BI_BITFIELDS puts the bits at 40 + 12 = 52.
      return header + (header == kInfoHeaderSize && facts.compression == kBiBitfields ? 12 : 0);
    default:
      // Only 1, 4 and 8 bits get here, so the shift stays small: 8 bits without a count after a
      // 40-byte header give 40 + 4 * 256 = 1064.
      return header + 4 * (facts.colourCount ? facts.colourCount : uint64_t{1} << facts.bitCount);
  }
}

}  // namespace

bool isBitmapFileHeader(const unsigned char* header, std::size_t bytesRead) {
  return bytesRead == kBitmapFileHeaderSize && header[0] == 'B' && header[1] == 'M';
}

bool locateBitmapBits(const unsigned char* block, std::size_t size, BitmapLayout& layout) {
  if (size < 4) return false;
  HeaderFacts facts;
  facts.headerSize = read32(block);
  // These bounds let the readers index without checks of their own: the core reader needs 12
  // bytes, and the longer one needs 16 to reach the end of the bit count.
  if (facts.headerSize < kCoreHeaderSize || (facts.headerSize > kCoreHeaderSize && facts.headerSize < 16) ||
      facts.headerSize > size)
    return false;
  const bool known = facts.headerSize == kCoreHeaderSize ? readCoreHeader(block, facts) : readLongHeader(block, facts);
  if (!known || facts.width == 0 || facts.rows == 0 || facts.width > kLargestSide || facts.rows > kLargestSide)
    return false;

  const uint64_t available = size;
  // This applies at any bit count: a 24-bit picture with a 40-byte header and a count of 300 is
  // capped at 256 entries and needs 1064 bytes, although its bits start at 40.
  const uint64_t tableRead = facts.colourCount < kMaxSystemColours ? facts.colourCount : kMaxSystemColours;
  if (facts.headerSize + 4 * tableRead > available) return false;
  const uint64_t offset = bitsOffsetOf(facts);
  if (offset > available) return false;
  uint64_t bits = facts.imageSize;
  if (facts.compression == kBiRgb || facts.compression == kBiBitfields) {
    // Rows are padded to four bytes: 10 pixels of 24 bits are 240 bits, (240 + 31) / 32 = 8 units,
    // so 32 bytes. A width of at least 1 makes the stride at least 4, so the division below cannot
    // be by zero.
    const uint64_t stride = (facts.width * facts.bitCount + 31) / 32 * 4;
    if (facts.rows > (available - offset) / stride) return false;
    bits = stride * facts.rows;
  }
  // Uncompressed bits have already passed the row check; for compressed ones this is the test of
  // the declared image size.
  if (bits > available - offset) return false;

  // The kLargestSide check makes both 16-bit casts lossless.
  layout.width = static_cast<uint16_t>(facts.width);
  layout.height = static_cast<uint16_t>(facts.rows);
  layout.bitsOffset = static_cast<std::size_t>(offset);
  layout.bitsSize = static_cast<std::size_t>(bits);
  return true;
}
