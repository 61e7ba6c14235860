// Package container: the layout of a package appended to the setup executable,
// read by the installer and written by the packaging tool, in one place.
//
//   file offset          bytes                 content
//   0                    image size            the setup executable, unchanged
//   image size           sum of entry sizes    entry 0, entry 1, ... raw bytes,
//                                              no header, no padding
//   directory offset     count * 64            one slot per entry (below)
//   file size - 22       22                    trailer (below)
//
//   slot (64 bytes):  "name,offset,size" NUL, then padding (the reader ignores
//                     it; this writer zeroes it so its output is reproducible).
//                     Offset and size in decimal; slot 0's offset is the image size.
//   trailer (22):     +0  u32 LE directory offset
//                     +4  u32 LE entry count
//                     +8  "VOXASETUPDATA" NUL (14 bytes, the NUL is part of the magic)
//
// The writer puts the directory right after the last entry and the trailer right
// after the directory; the reader relies on neither. Offsets and sizes are read
// as signed 32-bit numbers, so a whole package file stays below 2 GiB: the writer
// refuses anything larger.
#pragma once

#include <cstddef>
#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

constexpr std::size_t kSlotSize = 64;
constexpr std::size_t kTrailerSize = 22;
constexpr std::size_t kMagicSize = 14;
extern const unsigned char kPackageMagic[kMagicSize];  // "VOXASETUPDATA" and its NUL

// Largest file the format can describe (offsets are signed 32-bit).
constexpr uint64_t kMaxPackageFileSize = 0x7FFFFFFF;

struct PackageTrailer {
  uint32_t directoryOffset = 0;
  uint32_t entryCount = 0;
};

// One directory slot, as the installer keeps it.
struct PackageSlot {
  // Field positions of the slot text "name,offset,size".
  enum Field : unsigned { kName, kOffset, kSize };
  std::string name;
  uint32_t offset = 0;
  uint32_t size = 0;
};

// ---- reading ----

// Whether the 14 bytes are the magic, NUL included.
bool isPackageMagic(const unsigned char* bytes);

// The two numbers of a trailer from its first 8 bytes.
PackageTrailer readTrailerNumbers(const unsigned char* bytes);

// All 22 trailer bytes: false when the magic is not there.
bool parseTrailer(const unsigned char* trailer, PackageTrailer& out);

// A 64-byte slot: its text up to the NUL, a line end added, split into name,
// offset and size (decimal, read as signed 32-bit and stored as their bits).
// False, and `out` untouched, when a field is missing or the slot has no NUL.
bool parseSlot(const unsigned char* slot, PackageSlot& out);

// ---- writing ----

// The slot text "name,offset,size" NUL in 64 zero-padded bytes. False when it
// would not fit, or the name is empty or holds a comma, a line feed or a NUL
// (the reader could not split it back).
bool formatSlot(const PackageSlot& slot, unsigned char* out);

// The 22 trailer bytes.
void buildTrailer(const PackageTrailer& trailer, unsigned char* out);

// An entry to append: its bytes are not copied until written.
struct PackageItem {
  std::string name;
  const unsigned char* data = nullptr;
  std::size_t size = 0;
};

// The directory and trailer for `items` laid out in order right after an image
// of `imageSize` bytes: the bytes that follow the last entry. On failure returns
// false with `error` naming the entry and the reason.
bool buildPackageTail(uint64_t imageSize, const std::vector<PackageItem>& items,
                      std::vector<unsigned char>& tail, std::string& error);

// Appends entries, directory and trailer to an image held in memory.
bool appendPackage(std::vector<unsigned char>& image, const std::vector<PackageItem>& items,
                   std::string& error);

// Writes entries, directory and trailer to `out`, which already holds an image
// of `imageSize` bytes. False with `error` set on a layout error or a failed write.
bool writePackage(std::ostream& out, uint64_t imageSize, const std::vector<PackageItem>& items,
                  std::string& error);
