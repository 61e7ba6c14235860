// Layout of a Windows bitmap file, the logo picture: the 14-byte file header
// and, in the block read after it, the information header, the colour table or
// colour masks and the pixel bits. A logo is outside input, so a block is only
// accepted when every part the system reads to make the bitmap lies inside
// the bytes that were read; anything else is refused and no logo is shown.
//
// Accepted information headers: the 12-byte core header (16-bit width and
// height, bit count 1, 4, 8 or 24) and every header of 16 bytes or more
// (32-bit width and height, bit count 1, 4, 8, 16, 24 or 32; compression
// BI_RGB, BI_RLE8 with 8 bits, BI_RLE4 with 4 bits, BI_BITFIELDS with 16 or 32
// bits; the compression field exists from 20 bytes on, the colour count from
// 36). Refused: sizes below 12 and 13 to 15, a header longer than the block, a
// width or height of 0 or over 65535, a negative width, a compressed top-down
// bitmap.
//
// Where the pixel bits start, counted from the information header:
// - core header: after the header and, unless the bit count is 24, a colour
//   table of 2^bitcount three-byte entries;
// - longer headers: 24 bits right after the header; 16 and 32 bits after the
//   header and, when a 40-byte header declares BI_BITFIELDS, three 32-bit
//   masks; any other after the header and a table of four-byte entries, as
//   many as the colour count when the header has it and it is not 0, else
//   2^bitcount.
// The bits then need, uncompressed, |height| rows of ((width * bitcount + 31)
// / 32) * 4 bytes; compressed, the image size the header declares (not 0).
// With a colour count, up to 256 four-byte entries after the header are what
// the system may read as the colour table: they must lie inside too.
//
// Width and height are handed out as 16-bit values, so a picture wider or
// higher than 65535 pixels is refused rather than shown in a window of the
// low 16 bits; a top-down bitmap (negative height) hands out its number of
// rows, so its window is as high as the picture.
#pragma once

#include <cstddef>
#include <cstdint>

constexpr std::size_t kBitmapFileHeaderSize = 14;

// Whether the file header is complete (all 14 bytes read) and begins with "BM".
bool isBitmapFileHeader(const unsigned char* header, std::size_t bytesRead);

struct BitmapLayout {
  uint16_t width = 0;
  uint16_t height = 0;
  std::size_t bitsOffset = 0;  // from the start of the information header
  std::size_t bitsSize = 0;    // bytes of pixel bits the system reads
};

// The layout of the block that follows the file header; false when the block
// is refused (`layout` then says nothing).
bool locateBitmapBits(const unsigned char* block, std::size_t size, BitmapLayout& layout);
