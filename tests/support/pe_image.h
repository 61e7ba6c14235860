// A small PE image for the signature tests: the headers the checks read
// (PE32 or PE32+, a CheckSum, 16 data directories) and filler bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace pe_image {

constexpr std::size_t kPe = 0x80;
constexpr std::size_t kOptional = kPe + 24;
constexpr std::size_t kChecksum = kOptional + 64;

inline void put32(std::vector<unsigned char>& b, std::size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + i] = static_cast<unsigned char>(v >> (8 * i));
}
inline void put16(std::vector<unsigned char>& b, std::size_t at, uint32_t v) {
  b[at] = static_cast<unsigned char>(v);
  b[at + 1] = static_cast<unsigned char>(v >> 8);
}
inline uint32_t get32(const std::vector<unsigned char>& b, std::size_t at) {
  return uint32_t(b[at]) | uint32_t(b[at + 1]) << 8 | uint32_t(b[at + 2]) << 16 | uint32_t(b[at + 3]) << 24;
}

// Where the security directory entry (table offset, then size) sits.
inline std::size_t securityEntry(bool plus) { return kOptional + (plus ? 112 : 96) + 32; }

inline std::vector<unsigned char> image(bool plus = false, uint32_t checksum = 0x1234) {
  std::vector<unsigned char> b(1024, 0);
  b[0] = 'M';
  b[1] = 'Z';
  put32(b, 0x3C, kPe);
  b[kPe] = 'P';
  b[kPe + 1] = 'E';
  put16(b, kPe + 20, plus ? 240 : 224);
  put16(b, kOptional, plus ? 0x20B : 0x10B);
  put32(b, kChecksum, checksum);
  put32(b, kOptional + (plus ? 108 : 92), 16);
  for (std::size_t i = 0x200; i < b.size(); ++i) b[i] = static_cast<unsigned char>(i * 13);
  return b;
}

// Gives the image one section holding its bytes from 0x200 to its end, as a
// linker lays it out: the image then ends where the vector does.
inline void addSection(std::vector<unsigned char>& b, bool plus = false) {
  const std::size_t table = kOptional + (plus ? 240 : 224);
  put16(b, kPe + 6, 1);
  put32(b, kOptional + 60, 0x200);
  put32(b, table + 16, static_cast<uint32_t>(b.size() - 0x200));
  put32(b, table + 20, 0x200);
}

// Appends a certificate table of `size` bytes and points the headers at it.
inline void sign(std::vector<unsigned char>& file, bool plus, std::size_t size = 600) {
  const std::size_t table = file.size();
  file.resize(file.size() + size, 0xCE);
  put32(file, securityEntry(plus), static_cast<uint32_t>(table));
  put32(file, securityEntry(plus) + 4, static_cast<uint32_t>(size));
}

}  // namespace pe_image
