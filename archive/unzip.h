// Archive extraction service: the four operations the installer performs on a
// ZIP archive file on disk. Each opens the archive, does its work and closes it
// again; there is no state between calls, so any thread may call at any time.
// A caller walking many items of one archive opens it once with ArchiveReader
// (archive_reader.h), which keeps the file and the directory between calls.
// Every operation returns 0 on success, else one of the codes below.
#pragma once

#include <cstdint>
#include <string>

class Placement;  // placement.h

enum UnzipError : int {
  kUnzipOk = 0,
  kUnzipCannotOpenArchive = 1,   // the archive file cannot be opened or read
  kUnzipNotAnArchive = 2,        // no end-of-central-directory record
  kUnzipBadCentralDirectory = 3, // directory truncated, outside the file, or inconsistent
  kUnzipMultiDisk = 4,           // a spanned (multi-disk) archive
  kUnzipNoSuchItem = 5,          // item number beyond the last item
  kUnzipNoMatchingItem = 6,      // a name of the file specification matches no item
  kUnzipBadLocalHeader = 7,      // local header missing, or item data outside the file
  kUnzipEncrypted = 8,           // the item is encrypted
  kUnzipUnsupportedMethod = 9,   // compression other than stored or deflated
  kUnzipInflateError = 10,       // the deflated data is corrupt
  kUnzipSizeMismatch = 11,       // the data is shorter or longer than the directory says
  kUnzipCrcMismatch = 12,        // the data does not match the directory's CRC-32
  kUnzipUnsafeName = 13,         // the item's name would leave the destination directory
  kUnzipCannotCreateDirectory = 14,
  kUnzipCannotWriteFile = 15,    // the temporary output file cannot be created or written
  kUnzipCannotReplaceFile = 16,  // the finished file cannot be moved over the target
  kUnzipOutOfMemory = 17,
};

// A short English text for a code of this service, for tools and logs.
const char* describeUnzipError(int code);

// What "get item information" reports about one item.
struct UnzipItem {
  std::string name;          // stored path name, forward slashes; UTF-8 names in the ANSI code page on Windows
  std::uint64_t size = 0;    // uncompressed size
  std::uint64_t compressedSize = 0;
  std::uint32_t crc = 0;
  std::uint16_t method = 0;  // 0 stored, 8 deflated
  std::uint16_t dosDate = 0; // stored local date and time, MS-DOS format
  std::uint16_t dosTime = 0;
  std::uint32_t attributes = 0;  // Windows file attributes the extracted file receives
  bool directory = false;
};

// Where an archive lies: a whole file, or `size` bytes from `offset` of a larger file (a
// component archive read in place from the package). Offsets inside the archive count from
// its first byte; a slice that does not lie within the file cannot be opened.
struct ArchiveLocation {
  static constexpr std::uint64_t kWholeFile = ~std::uint64_t(0);
  std::string path;
  std::uint64_t offset = 0;
  std::uint64_t size = kWholeFile;
};

// Number of items matching the file specification ("*.*": every item, directory items included).
UnzipError countItems(const std::string& archive, const std::string& filespec, unsigned& count);
UnzipError countItems(const ArchiveLocation& archive, const std::string& filespec, unsigned& count);

// The record of item number index (from 0, in the archive's central-directory order).
// It and extractOneItem parse the directory only up to their item: callers walk an
// archive one item per call, and countItems has already checked the whole directory.
UnzipError getItemInformation(const std::string& archive, unsigned index, UnzipItem& item);
UnzipError getItemInformation(const ArchiveLocation& archive, unsigned index, UnzipItem& item);

// Writes item number index into destination under its bare name (its directories dropped),
// replacing an existing file even when read-only and creating missing directories. The
// file gets the item's stored time as creation, access and last-write time and its stored
// attributes plus the archive attribute. Data is written to a temporary file beside the
// target, which replaces the target only once size and CRC-32 check out. A directory item
// only makes sure the destination exists.
UnzipError extractOneItem(const std::string& archive, unsigned index, const std::string& destination);
UnzipError extractOneItem(const ArchiveLocation& archive, unsigned index, const std::string& destination);

// As extractOneItem, but the file is written under `name` (a bare name) in destination,
// and an item whose recorded size passes maxSize is refused with kUnzipSizeMismatch
// before anything is written; its data is never let past its recorded size either, so
// nothing of a refused item stays. With a placement the directories and the file are
// made through it, and so remembered for its rollback; an existing file in use then
// waits for the restart beside its target (the placement's staged() names it).
UnzipError extractOneItemAs(const ArchiveLocation& archive, unsigned index, const std::string& destination,
                            const std::string& name, std::uint64_t maxSize, Placement* placement = nullptr);

// Extracts, as extractOneItem does, every file item matching the file specification:
// space-separated names (a name in double quotes may hold blanks) with the wildcards * and
// ?, compared without regard to ASCII case; a name without "/" is compared with the item's
// bare name, wherever the item lies; "*.*" matches everything. Items are extracted in
// archive order; a name that matches no item gives kUnzipNoMatchingItem after the others.
UnzipError extractNamedItems(const std::string& archive, const std::string& filespec, const std::string& destination);
