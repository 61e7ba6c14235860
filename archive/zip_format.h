// The ZIP format as the archive reader and voxapack's writer both use it: the
// record signatures, the fixed sizes of the records, the offsets of their
// fields, the flags, methods and versions. Every number is little-endian.
#pragma once

#include <cstddef>
#include <cstdint>

constexpr std::uint32_t kZipLocalSignature = 0x04034b50;
constexpr std::uint32_t kZipCentralSignature = 0x02014b50;
constexpr std::uint32_t kZipEndSignature = 0x06054b50;
constexpr std::uint32_t kZip64EndSignature = 0x06064b50;
constexpr std::uint32_t kZip64LocatorSignature = 0x07064b50;

// The fixed part of each record, before its name, extra field or comment.
constexpr std::size_t kZipLocalSize = 30;
constexpr std::size_t kZipCentralSize = 46;
constexpr std::size_t kZipEndSize = 22;
constexpr std::size_t kZip64EndSize = 56;
constexpr std::size_t kZip64LocatorSize = 20;
constexpr std::size_t kZipMaxComment = 0xffff;

// Field offsets of a local file header.
struct ZipLocalHeader {
  enum Offset : std::size_t {
    kVersionNeeded = 4,
    kFlags = 6,
    kMethod = 8,
    kCrc = 14,  // then the compressed size and the size
    kNameLength = 26,
    kExtraLength = 28,
  };
};

// Field offsets of a central-directory header.
struct ZipCentralHeader {
  enum Offset : std::size_t {
    kVersionMadeBy = 4,
    kFlags = 8,
    kMethod = 10,
    kDosTime = 12,
    kDosDate = 14,
    kCrc = 16,
    kCompressedSize = 20,
    kSize = 24,
    kNameLength = 28,
    kExtraLength = 30,
    kCommentLength = 32,
    kExternalAttributes = 38,
    kLocalHeaderOffset = 42,
  };
};

// Field offsets of the end-of-central-directory record.
struct ZipEndRecord {
  enum Offset : std::size_t {
    kDisk = 4,
    kDirectoryDisk = 6,
    kEntriesOnDisk = 8,
    kEntries = 10,
    kDirectorySize = 12,
    kDirectoryOffset = 16,
    kCommentLength = 20,
  };
};

// Field offsets of the ZIP64 end-of-central-directory locator.
struct Zip64Locator {
  enum Offset : std::size_t { kRecordDisk = 4, kRecordOffset = 8, kDiskCount = 16 };
};

// Field offsets of the ZIP64 end-of-central-directory record.
struct Zip64EndRecord {
  enum Offset : std::size_t {
    kDisk = 16,
    kDirectoryDisk = 20,
    kEntriesOnDisk = 24,
    kEntries = 32,
    kDirectorySize = 40,
    kDirectoryOffset = 48,
  };
  // What its size field counts: the record without its signature and that field.
  static constexpr std::uint64_t kSizeAfterSizeField = kZip64EndSize - 12;
};

constexpr std::uint16_t kZip64ExtraTag = 0x0001;

// General-purpose flags.
constexpr std::uint16_t kZipFlagEncrypted = 0x0001;
constexpr std::uint16_t kZipFlagStrongEncryption = 0x0040;
constexpr std::uint16_t kZipFlagUtf8 = 0x0800;

// Compression methods.
constexpr std::uint16_t kZipStored = 0;
constexpr std::uint16_t kZipDeflated = 8;

// Versions needed to extract (and, in the high byte 0, "made by MS-DOS").
constexpr std::uint16_t kZipVersionStored = 10;
constexpr std::uint16_t kZipVersionDeflated = 20;
constexpr std::uint16_t kZipVersionZip64 = 45;
