// The logo file's layout checks on arbitrary bytes: what they accept must lie
// inside the block, colour table included, and every byte the system would
// read is touched here so a read past the end shows.
#include <cstdint>
#include <cstring>
#include <memory>

#include "bitmap_layout.h"

namespace {
volatile unsigned char g_sink;

uint32_t read32(const unsigned char* p) {
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
         static_cast<uint32_t>(p[3]) << 24;
}

void touch(const unsigned char* p, std::size_t n) {
  unsigned char sum = 0;
  for (std::size_t i = 0; i < n; ++i) sum ^= p[i];
  g_sink = sum;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // An exact-size copy: the sanitizer guards the byte after it.
  std::unique_ptr<unsigned char[]> block(new unsigned char[size ? size : 1]);
  if (size) std::memcpy(block.get(), data, size);
  BitmapLayout layout;
  if (!locateBitmapBits(block.get(), size, layout)) return 0;
  const uint32_t headerSize = read32(block.get());
  if (layout.bitsOffset < headerSize || layout.bitsOffset > size || layout.bitsSize == 0 ||
      layout.bitsSize > size - layout.bitsOffset || layout.width == 0 || layout.height == 0)
    __builtin_trap();
  touch(block.get(), headerSize);
  touch(block.get() + layout.bitsOffset, layout.bitsSize);
  if (headerSize >= 36) {
    const uint32_t count = read32(block.get() + 32);
    touch(block.get() + headerSize, 4 * (count < 256 ? count : 256));
  }
  return 0;
}
