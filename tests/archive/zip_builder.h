// Builds small ZIP archives in memory for the reader tests: truthful ones, ZIP64
// ones, and ones whose central directory lies, to see each lie caught.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct BuildItem {
  std::string name;
  std::string data;
  std::uint16_t method = 8;
  std::uint16_t flags = 0;
  std::uint16_t versionMadeBy = 3 << 8 | 30;  // Unix
  std::uint32_t externalAttributes = 0100644u << 16;
  std::uint16_t dosDate = 41 << 9 | 3 << 5 | 4;  // 2021-03-04
  std::uint16_t dosTime = 5 << 11 | 6 << 5 | 4;  // 05:06:08
  bool zip64 = false;           // sizes and offset only in the ZIP64 extra field
  bool dataDescriptor = false;  // local header without sizes, a descriptor after the data
  // What the central directory claims instead of the truth; -1 keeps the truth.
  std::int64_t claimedCrc = -1;
  std::int64_t claimedCompressedSize = -1;
  std::int64_t claimedSize = -1;
  std::int64_t claimedOffset = -1;
};

struct BuildOptions {
  std::string comment;
  bool zip64End = false;  // ZIP64 end record and locator, saturated classic end record
};

std::string buildZip(const std::vector<BuildItem>& items, const BuildOptions& options = {});
std::string deflateRaw(const std::string& data);
void put16(std::string& bytes, std::size_t offset, std::uint16_t value);
void put32(std::string& bytes, std::size_t offset, std::uint32_t value);
// Offset of the classic end-of-central-directory record of an archive without comment.
inline std::size_t endRecordOffset(const std::string& zip) { return zip.size() - 22; }
