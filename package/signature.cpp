#include "signature.h"

#include <cstring>

#include "container.h"

namespace {

constexpr uint16_t kPe32Magic = 0x10B;
constexpr uint16_t kPe32PlusMagic = 0x20B;
constexpr unsigned kSecurityDirectoryIndex = 4;

// Assembles little-endian values byte by byte, so the offset needs no alignment. The 32-bit return
// type lets read32 shift the upper half without overflow.
uint32_t read16(const unsigned char* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8; }
uint32_t read32(const unsigned char* p) { return read16(p) | read16(p + 2) << 16; }

void write32(unsigned char* p, uint32_t value) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<unsigned char>(value >> (8 * i));
}

}  // namespace

bool findSecurityDirectory(const unsigned char* headers, std::size_t size, PeSecurityDirectory& out) {
  if (size < 0x40 || headers[0] != 'M' || headers[1] != 'Z') return false;
  const std::size_t pe = read32(headers + 0x3C);
  const std::size_t optional = pe + 24;
  // 24 is the 4-byte PE signature plus the 20-byte file header, and 2 more bytes hold the magic.
  // Testing pe > size first keeps the subtraction from wrapping.
  if (pe > size || size - pe < 24 + 2) return false;
  if (headers[pe] != 'P' || headers[pe + 1] != 'E' || headers[pe + 2] != 0 || headers[pe + 3] != 0) return false;
  const std::size_t optionalSize = read16(headers + pe + 20);
  const uint32_t magic = read16(headers + optional);
  std::size_t countField, directories;
  if (magic == kPe32Magic) {
    countField = 92;
    directories = 96;
  } else if (magic == kPe32PlusMagic) {
    countField = 108;
    directories = 112;
  } else {
    return false;
  }
  // Gives 96 + 32 = 128 for PE32 and 112 + 32 = 144 for PE32+.
  const std::size_t entry = directories + 8 * kSecurityDirectoryIndex;
  if (optionalSize < entry + 8 || size - optional < entry + 8) return false;
  // The header states how many directories it has; index 4 exists only from a count of 5 on. `out`
  // is filled only after this last check.
  if (read32(headers + optional + countField) <= kSecurityDirectoryIndex) return false;
  out.entryOffset = optional + entry;
  out.checksumOffset = optional + 64;
  out.tableOffset = read32(headers + out.entryOffset);
  out.tableSize = read32(headers + out.entryOffset + 4);
  return true;
}

uint64_t peImageEnd(const unsigned char* headers, std::size_t size) {
  PeSecurityDirectory security;
  if (!findSecurityDirectory(headers, size, security)) return 0;
  const std::size_t pe = read32(headers + 0x3C);
  const uint32_t sections = read16(headers + pe + 6);
  if (sections == 0 || read32(headers + pe + 12) != 0) return 0;
  const std::size_t optional = pe + 24;
  const std::size_t table = optional + read16(headers + pe + 20);
  constexpr std::size_t kSectionHeaderSize = 40;
  if (table > size || (size - table) / kSectionHeaderSize < sections) return 0;
  constexpr std::size_t kFileAlignmentOffset = 36;
  constexpr std::size_t kSizeOfHeadersOffset = 60;
  // Raw data takes whole units of the file alignment; GNU ld writes the resource
  // section's size unrounded and pads the file behind it.
  const uint64_t alignment = read32(headers + optional + kFileAlignmentOffset);
  uint64_t end = read32(headers + optional + kSizeOfHeadersOffset);
  for (uint32_t i = 0; i < sections; ++i) {
    const unsigned char* section = headers + table + i * kSectionHeaderSize;
    const uint32_t rawSize = read32(section + 16);
    uint64_t rawEnd = uint64_t(read32(section + 20)) + rawSize;
    if (alignment != 0) rawEnd = (rawEnd + alignment - 1) / alignment * alignment;
    if (rawSize != 0 && rawEnd > end) end = rawEnd;
  }
  return end;
}

uint64_t packageEnd(const unsigned char* headers, std::size_t headerSize, uint64_t fileSize) {
  PeSecurityDirectory security;
  if (!findSecurityDirectory(headers, headerSize, security) || security.tableOffset == 0 || security.tableSize == 0)
    return fileSize;
  // Added in 64 bits so that large header values cannot wrap round to the file size. In a
  // 1000-byte file, a table at 900 of size 100 gives 900; with size 90 the result is 1000.
  const uint64_t tableEnd = uint64_t(security.tableOffset) + security.tableSize;
  return tableEnd == fileSize ? security.tableOffset : fileSize;
}

uint64_t locatePackageEnd(const unsigned char* headers, std::size_t headerSize, uint64_t fileSize,
                          const FileReader& readAt) {
  const uint64_t table = packageEnd(headers, headerSize, fileSize);
  if (table == fileSize || table < kMagicSize) return table;
  unsigned char before[kMaxSignaturePadding + kMagicSize];
  // Near the start of the file fewer bytes precede the table, so the read shrinks to what is
  // there.
  const std::size_t length = table < sizeof before ? static_cast<std::size_t>(table) : sizeof before;
  if (!readAt(table - length, before, length)) return table;
  // Tries each padding length in turn. With the table at 1000 and the magic ending at 992, eight
  // zeros are stepped over and 992 is returned.
  for (std::size_t pad = 0; pad + kMagicSize <= length && pad <= kMaxSignaturePadding; ++pad) {
    const std::size_t end = length - pad;
    if (pad > 0 && before[end] != 0) break;  // only zeros may stand between trailer and table
    if (std::memcmp(before + end - kMagicSize, kPackageMagic, kMagicSize) == 0) return table - pad;
  }
  return table;
}

uint32_t peChecksum(const unsigned char* image, std::size_t size, std::size_t checksumOffset) {
  uint64_t sum = 0;
  for (std::size_t i = 0; i < size; i += 2) {
    if (i >= checksumOffset && i < checksumOffset + 4) continue;
    // The last byte of an odd-sized image counts as the low half of a word.
    const uint32_t word = i + 1 < size ? read16(image + i) : image[i];
    sum += word;
    // Adds the carry back in at the low end: 0xFFFF + 2 = 0x10001 becomes 2.
    sum = (sum & 0xFFFF) + (sum >> 16);
  }
  sum = (sum & 0xFFFF) + (sum >> 16);
  return static_cast<uint32_t>(sum + size);
}

bool detachSignature(unsigned char* image, std::size_t size) {
  PeSecurityDirectory security;
  const std::size_t probe = size < kPeHeaderProbeSize ? size : kPeHeaderProbeSize;
  if (!findSecurityDirectory(image, probe, security) || (security.tableOffset == 0 && security.tableSize == 0))
    return false;
  write32(image + security.entryOffset, 0);
  write32(image + security.entryOffset + 4, 0);
  // Must follow the clearing above, because the sum covers the directory entry. A checksum of 0
  // means none was set and stays 0.
  if (read32(image + security.checksumOffset) != 0)
    write32(image + security.checksumOffset, peChecksum(image, size, security.checksumOffset));
  return true;
}
