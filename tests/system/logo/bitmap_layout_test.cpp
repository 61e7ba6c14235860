/*
 * Builds in memory the part of a bitmap that follows its file header, and checks whether
 * locateBitmapBits accepts it and where it finds the picture's bits. A table row starts as header
 * fields, is given a block size, and becomes bytes only when the test runs. The block size is
 * independent of the fields, so a header can promise more than the block holds. Offset, size,
 * width and height are compared only for accepted rows. A separate test covers the 14-byte file
 * header, which is not part of these blocks.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "bitmap_layout.h"

namespace {

void put16(std::vector<unsigned char>& b, std::size_t at, uint32_t v) {
  b[at] = v & 0xFF;
  b[at + 1] = (v >> 8) & 0xFF;
}
// Writes the low half first, so 0x12345678 is stored as 78 56 34 12, the byte order of bitmap
// files.
void put32(std::vector<unsigned char>& b, std::size_t at, uint32_t v) {
  put16(b, at, v & 0xFFFF);
  put16(b, at + 2, v >> 16);
}

// The defaults describe an uncompressed picture of 3 x 2 pixels at 24 bits. The block size stays 0
// until it is set, and a block built that way is empty.
struct Info {
  uint32_t headerSize = 40;
  int32_t width = 3;
  int32_t height = 2;
  uint32_t bitCount = 24;
  // The table uses 0 for plain rows, 1 for RLE8, 2 for RLE4, 3 for bit fields and 4 for JPEG.
  uint32_t compression = 0;
  uint32_t imageSize = 0;
  // 0 stands for the full palette of the bit count: 256 colours at 8 bits.
  uint32_t colourCount = 0;
  std::size_t blockSize = 0;  // whole block after the file header
};

// The block after the file header: the information header, then zeros.
std::vector<unsigned char> block(const Info& i) {
  // At least 4 bytes are needed to write the header size. The resize at the end cuts a shorter
  // block back, so a block size of 3 keeps only the first three bytes of that field.
  std::vector<unsigned char> b(i.blockSize < 4 ? 4 : i.blockSize);
  put32(b, 0, i.headerSize);
  // The 12-byte core header stores width and height in 16 bits each. Header sizes 11 and 13 to 15
  // match neither branch, so those blocks carry nothing but the size field.
  if (i.headerSize == 12 && b.size() >= 12) {
    put16(b, 4, static_cast<uint32_t>(i.width));
    put16(b, 6, static_cast<uint32_t>(i.height));
    put16(b, 8, 1);
    put16(b, 10, i.bitCount);
  } else if (i.headerSize >= 16 && b.size() >= i.headerSize) {
    put32(b, 4, static_cast<uint32_t>(i.width));
    put32(b, 8, static_cast<uint32_t>(i.height));
    put16(b, 12, 1);
    put16(b, 14, i.bitCount);
    // A field is written only if the header reaches its end: compression fills bytes 16 to 19 and
    // so needs 20. Otherwise it would land in the palette or the bits, as with the 16-byte header.
    if (i.headerSize >= 20) put32(b, 16, i.compression);
    if (i.headerSize >= 24) put32(b, 20, i.imageSize);
    if (i.headerSize >= 36) put32(b, 32, i.colourCount);
  }
  b.resize(i.blockSize);
  return b;
}

struct LayoutCase {
  const char* what;
  Info info;
  bool accepted;
  // Counted from the start of the information header, past the palette or masks: 40 + 256 * 4 =
  // 1064 for a full 8-bit palette, 12 + 256 * 3 = 780 after a core header, 40 + 12 = 52 after
  // three masks. A colour count at 24 bits leaves it at 40, though the block must have room for
  // that table.
  std::size_t bitsOffset;
  // Plain rows are padded to 4 bytes and multiplied by the height: 9 pixels at 1 bit take 2 bytes,
  // padded to 4. For RLE the size declared in the header is expected instead.
  std::size_t bitsSize;
  uint16_t width;
  // Expected without its sign: a top-down height of -2 gives 2. INT32_MIN has no positive
  // counterpart in 32 bits and is refused.
  uint16_t height;
};

// Works on a copy, so one shared header can serve several rows with different block sizes.
Info with(Info i, std::size_t blockSize) {
  i.blockSize = blockSize;
  return i;
}
Info header(uint32_t headerSize, int32_t width, int32_t height, uint32_t bitCount, uint32_t compression = 0,
          uint32_t imageSize = 0, uint32_t colourCount = 0) {
  Info i;
  i.headerSize = headerSize;
  i.width = width;
  i.height = height;
  i.bitCount = bitCount;
  i.compression = compression;
  i.imageSize = imageSize;
  i.colourCount = colourCount;
  return i;
}

class BitmapLayoutCases : public testing::TestWithParam<LayoutCase> {};

TEST_P(BitmapLayoutCases, AcceptsOnlyBitsInsideTheBlock) {
  const LayoutCase& c = GetParam();
  const std::vector<unsigned char> bytes = block(c.info);
  // An exact-size copy, so a read past the end shows under the sanitizers.
  std::unique_ptr<unsigned char[]> exact(new unsigned char[bytes.size() ? bytes.size() : 1]);
  if (!bytes.empty()) std::memcpy(exact.get(), bytes.data(), bytes.size());
  BitmapLayout layout;
  ASSERT_EQ(locateBitmapBits(exact.get(), bytes.size(), layout), c.accepted) << c.what;
  // After a refusal the layout is not looked at, so the zeros in refused rows are only
  // placeholders.
  if (!c.accepted) return;
  EXPECT_EQ(layout.bitsOffset, c.bitsOffset) << c.what;
  EXPECT_EQ(layout.bitsSize, c.bitsSize) << c.what;
  EXPECT_EQ(layout.width, c.width) << c.what;
  EXPECT_EQ(layout.height, c.height) << c.what;
}

// 3 x 2 at 24 bits: rows of 12 bytes (9 padded to 4), 24 bytes of bits.
const Info k24 = header(40, 3, 2, 24);
// 5 pixels take 5 bytes, padded to 8; three rows make 24 bytes after a palette of 1024.
const Info k8 = header(40, 5, 3, 8);  // rows of 8 bytes
const Info k32 = header(40, 2, 2, 32);

// Block sizes are mostly written as header + palette or masks + bits, which makes the limits
// visible: 40 + 24 = 64 bytes are accepted and 63 refused. A new accepted row should use the exact
// sum, so that asking for one byte too many fails as well.
INSTANTIATE_TEST_SUITE_P(
    Cases, BitmapLayoutCases,
    testing::Values(
        LayoutCase{"24 bits, exactly enough", with(k24, 64), true, 40, 24, 3, 2},
        LayoutCase{"24 bits, bytes to spare", with(k24, 100), true, 40, 24, 3, 2},
        LayoutCase{"24 bits, one byte short", with(k24, 63), false, 0, 0, 0, 0},
        LayoutCase{"8 bits, full palette", with(k8, 40 + 1024 + 24), true, 40 + 1024, 24, 5, 3},
        LayoutCase{"8 bits, palette cut", with(k8, 40 + 1000), false, 0, 0, 0, 0},
        LayoutCase{"8 bits, 16 colours", with(header(40, 5, 3, 8, 0, 0, 16), 40 + 64 + 24), true, 40 + 64, 24, 5, 3},
        LayoutCase{"8 bits, 16 colours, bits short", with(header(40, 5, 3, 8, 0, 0, 16), 40 + 64 + 23), false, 0, 0,
                   0, 0},
        LayoutCase{"8 bits, a colour count no file can hold", with(header(40, 5, 3, 8, 0, 0, 0xFFFFFFFFu), 4096),
                   false, 0, 0, 0, 0},
        LayoutCase{"1 bit, 2 colours", with(header(40, 9, 1, 1), 40 + 8 + 4), true, 48, 4, 9, 1},
        LayoutCase{"4 bits, 16 colours", with(header(40, 3, 1, 4), 40 + 64 + 4), true, 104, 4, 3, 1},
        LayoutCase{"top-down 24 bits: its rows are its height", with(header(40, 3, -2, 24), 64), true, 40, 24, 3, 2},
        LayoutCase{"top-down, one byte short", with(header(40, 3, -2, 24), 63), false, 0, 0, 0, 0},
        LayoutCase{"the lowest height", with(header(40, 1, INT32_MIN, 24), 4096), false, 0, 0, 0, 0},
        LayoutCase{"32 bits without bit fields", with(k32, 56), true, 40, 16, 2, 2},
        LayoutCase{"32 bits with bit fields: three masks", with(header(40, 2, 2, 32, 3), 68), true, 52, 16, 2, 2},
        LayoutCase{"32 bits with bit fields, masks present, bits short", with(header(40, 2, 2, 32, 3), 67), false, 0,
                   0, 0, 0},
        LayoutCase{"16 bits with bit fields in a V5 header", with(header(124, 2, 2, 16, 3), 124 + 8), true, 124, 8, 2,
                   2},
        LayoutCase{"bit fields in an OS/2 header mean something else", with(header(24, 2, 2, 16, 3), 40), false, 0, 0,
                   0, 0},
        LayoutCase{"bit fields at 24 bits", with(header(40, 2, 2, 24, 3), 100), false, 0, 0, 0, 0},
        LayoutCase{"RLE8: the declared size", with(header(40, 4, 4, 8, 1, 10), 40 + 1024 + 10), true, 1064, 10, 4, 4},
        LayoutCase{"RLE8, declared size past the end", with(header(40, 4, 4, 8, 1, 11), 40 + 1024 + 10), false, 0, 0,
                   0, 0},
        LayoutCase{"RLE8 without a size", with(header(40, 4, 4, 8, 1, 0), 40 + 1024 + 10), false, 0, 0, 0, 0},
        LayoutCase{"RLE8 top-down", with(header(40, 4, -4, 8, 1, 10), 40 + 1024 + 10), false, 0, 0, 0, 0},
        LayoutCase{"RLE4", with(header(40, 4, 4, 4, 2, 6), 40 + 64 + 6), true, 104, 6, 4, 4},
        LayoutCase{"RLE4 at 8 bits", with(header(40, 4, 4, 8, 2, 6), 40 + 1024 + 6), false, 0, 0, 0, 0},
        LayoutCase{"JPEG inside", with(header(40, 4, 4, 24, 4, 6), 100), false, 0, 0, 0, 0},
        LayoutCase{"core header, 8 bits: three-byte palette", with(header(12, 5, 3, 8), 12 + 768 + 24), true, 780, 24,
                   5, 3},
        LayoutCase{"core header, palette cut", with(header(12, 5, 3, 8), 12 + 700), false, 0, 0, 0, 0},
        LayoutCase{"core header, 24 bits", with(header(12, 3, 2, 24), 12 + 24), true, 12, 24, 3, 2},
        LayoutCase{"core header, 32 bits", with(header(12, 3, 2, 32), 4096), false, 0, 0, 0, 0},
        LayoutCase{"16-byte header", with(header(16, 3, 2, 24), 16 + 24), true, 16, 24, 3, 2},
        LayoutCase{"header size 11", with(header(11, 3, 2, 24), 100), false, 0, 0, 0, 0},
        LayoutCase{"header size 13", with(header(13, 3, 2, 24), 100), false, 0, 0, 0, 0},
        LayoutCase{"header size 15", with(header(15, 3, 2, 24), 100), false, 0, 0, 0, 0},
        LayoutCase{"header longer than the block", with(header(40, 1, 1, 24), 39), false, 0, 0, 0, 0},
        LayoutCase{"block too short for a header size", with(header(40, 1, 1, 24), 3), false, 0, 0, 0, 0},
        LayoutCase{"width 0", with(header(40, 0, 2, 24), 100), false, 0, 0, 0, 0},
        LayoutCase{"height 0", with(header(40, 3, 0, 24), 100), false, 0, 0, 0, 0},
        LayoutCase{"negative width", with(header(40, -3, 2, 24), 100), false, 0, 0, 0, 0},
        LayoutCase{"bit count 7", with(header(40, 3, 2, 7), 4096), false, 0, 0, 0, 0},
        LayoutCase{"huge width and height", with(header(40, INT32_MAX, INT32_MAX, 32), 4096), false, 0, 0, 0, 0},
        // The system may read up to 256 colours after a 24-bit header that gives a count.
        LayoutCase{"24 bits, a colour table the block lacks", with(header(40, 3, 2, 24, 0, 0, 256), 64), false, 0, 0, 0,
                   0},
        LayoutCase{"24 bits, a colour table present", with(header(40, 3, 2, 24, 0, 0, 256), 40 + 1024), true, 40, 24, 3,
                   2},
        // Width and height leave as 16-bit values: larger pictures are refused.
        LayoutCase{"65535 pixels wide", with(header(40, 65535, 1, 1), 40 + 8 + 8192), true, 48, 8192, 65535, 1},
        LayoutCase{"65536 pixels wide", with(header(40, 65536, 1, 1), 40 + 8 + 8192), false, 0, 0, 0, 0},
        LayoutCase{"65536 rows, top-down", with(header(40, 1, -65536, 24), 40 + 4 * 65536), false, 0, 0, 0, 0}));

TEST(BitmapFileHeader, NeedsAllFourteenBytesAndBM) {
  // The other twelve bytes are zero. The same array is passed as 13 bytes below, so only the
  // length can cause that refusal, while the second array has the full length and a wrong second
  // letter.
  const unsigned char bm[14] = {'B', 'M'};
  const unsigned char ba[14] = {'B', 'A'};
  EXPECT_TRUE(isBitmapFileHeader(bm, 14));
  EXPECT_FALSE(isBitmapFileHeader(bm, 13));
  EXPECT_FALSE(isBitmapFileHeader(ba, 14));
}

}  // namespace
