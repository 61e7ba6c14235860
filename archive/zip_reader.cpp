/*
 * Reads a ZIP archive through a ZipSource: it loads the central directory into entries, then
 * streams an entry's data to a ZipSink while checking size and CRC-32. open and openItem both lead
 * through openItems to readDirectory, which fills m_aItems and keeps the source pointer and
 * directory offset. readItem relies on these, so an open must have succeeded first and the source
 * must stay alive. readItemData then picks the entry, locateData finds its data, and copyStored or
 * inflateItem moves the bytes. Standard exceptions end as kUnzipOutOfMemory.
 */
#include "zip_reader.h"

#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <exception>
#include <limits>

#include "archive_files.h"

namespace {
// The signatures are written as get32 returns them: the bytes 50 4b 05 06 in the file read as
// 0x06054b50.
constexpr std::uint32_t kEndSignature = 0x06054b50;
constexpr std::uint32_t kZip64LocatorSignature = 0x07064b50;
constexpr std::uint32_t kZip64EndSignature = 0x06064b50;
constexpr std::uint32_t kCentralSignature = 0x02014b50;
constexpr std::uint32_t kLocalSignature = 0x04034b50;
// These sizes cover the fixed part of each record; names, extra fields and comments follow it with
// lengths of their own.
constexpr std::size_t kEndSize = 22;
constexpr std::size_t kZip64LocatorSize = 20;
constexpr std::size_t kZip64EndSize = 56;
constexpr std::size_t kCentralSize = 46;
constexpr std::size_t kLocalSize = 30;
constexpr std::size_t kMaxComment = 0xffff;
constexpr std::uint16_t kZip64ExtraTag = 0x0001;
constexpr std::uint16_t kFlagEncrypted = 0x0001;
constexpr std::uint16_t kFlagStrongEncryption = 0x0040;
constexpr std::uint16_t kFlagUtf8 = 0x0800;
// Large enough that reads, inflate and writes run in long stretches.
constexpr std::size_t kBufferSize = 1 << 20;

// Assembling from single bytes works at unaligned addresses and on hosts of either byte order. The
// bytes 34 12 give 0x1234. The caller must make sure that the bytes exist.
std::uint16_t get16(const unsigned char* p) { return static_cast<std::uint16_t>(p[0] | p[1] << 8); }
// The cast comes before the shift because a 16-bit value promotes to int, where a high half of
// 0x8000 or more would not fit after shifting.
std::uint32_t get32(const unsigned char* p) { return get16(p) | static_cast<std::uint32_t>(get16(p + 2)) << 16; }
std::uint64_t get64(const unsigned char* p) { return get32(p) | static_cast<std::uint64_t>(get32(p + 4)) << 32; }

// Where the end-of-central-directory record and what the directory needs from it are.
struct DirectoryEnd {
  // readZip64EndRecord moves this back to the ZIP64 record when there is one, since the directory
  // must end before that.
  std::uint64_t recordOffset = 0;  // first byte of the end records: the directory ends here
  std::uint64_t entries = 0;
  std::uint64_t directorySize = 0;
  std::uint64_t directoryOffset = 0;
};

// Scans the tail backwards for the end record. The record whose comment reaches exactly to
// the end of the file wins, so a signature inside a comment cannot be taken for it.
bool findEndRecord(const std::vector<unsigned char>& tail, std::size_t& position) {
  bool found = false;
  // The decrement inside the condition lets the unsigned position reach 0 without wrapping: a
  // 22-byte tail starts at 1 and tests position 0 once.
  for (std::size_t pos = tail.size() - kEndSize + 1; pos-- > 0;) {
    if (get32(&tail[pos]) != kEndSignature) continue;
    const std::size_t end = pos + kEndSize + get16(&tail[pos + 20]);
    if (end == tail.size()) {
      position = pos;
      return true;
    }
    if (end < tail.size() && !found) {
      position = pos;
      found = true;
    }
  }
  return found;
}

UnzipError readEndRecord(ZipSource& source, DirectoryEnd& end) {
  const std::uint64_t fileSize = source.size();
  if (fileSize < kEndSize) return kUnzipNotAnArchive;
  // The comment length is a 16-bit field, so the record starts within the last 22 + 65,535 =
  // 65,557 bytes; a smaller file is read whole.
  std::vector<unsigned char> tail(static_cast<std::size_t>(std::min<std::uint64_t>(fileSize, kEndSize + kMaxComment)));
  const std::uint64_t tailOffset = fileSize - tail.size();
  if (!source.read(tailOffset, tail.data(), tail.size())) return kUnzipCannotOpenArchive;
  std::size_t pos = 0;
  if (!findEndRecord(tail, pos)) return kUnzipNotAnArchive;
  const unsigned char* record = &tail[pos];
  // Both disk numbers must be 0, and the entry count of this disk must equal the total count.
  if (get16(record + 4) != 0 || get16(record + 6) != 0 || get16(record + 8) != get16(record + 10))
    return kUnzipMultiDisk;
  end.recordOffset = tailOffset + pos;
  end.entries = get16(record + 10);
  end.directorySize = get32(record + 12);
  end.directoryOffset = get32(record + 16);
  return kUnzipOk;
}

// A ZIP64 locator right before the end record points at the ZIP64 end record, whose
// 64-bit counts and offsets replace the saturated 16- and 32-bit ones.
UnzipError readZip64EndRecord(ZipSource& source, DirectoryEnd& end) {
  if (end.recordOffset < kZip64LocatorSize) return kUnzipOk;
  unsigned char locator[kZip64LocatorSize];
  if (!source.read(end.recordOffset - kZip64LocatorSize, locator, sizeof locator)) return kUnzipCannotOpenArchive;
  if (get32(locator) != kZip64LocatorSignature) return kUnzipOk;
  if (get32(locator + 4) != 0 || get32(locator + 16) > 1) return kUnzipMultiDisk;
  const std::uint64_t recordOffset = get64(locator + 8);
  const std::uint64_t locatorOffset = end.recordOffset - kZip64LocatorSize;
  // The first comparison protects the unsigned subtraction in the second. A whole 56-byte record
  // has to fit between its offset and the locator.
  if (recordOffset > locatorOffset || locatorOffset - recordOffset < kZip64EndSize) return kUnzipBadCentralDirectory;
  unsigned char record[kZip64EndSize];
  if (!source.read(recordOffset, record, sizeof record)) return kUnzipCannotOpenArchive;
  if (get32(record) != kZip64EndSignature) return kUnzipBadCentralDirectory;
  if (get32(record + 16) != 0 || get32(record + 20) != 0 || get64(record + 24) != get64(record + 32))
    return kUnzipMultiDisk;
  end.recordOffset = recordOffset;
  end.entries = get64(record + 32);
  end.directorySize = get64(record + 40);
  end.directoryOffset = get64(record + 48);
  return kUnzipOk;
}

// The ZIP64 extra field holds, in this order, exactly the values saturated in the header.
bool applyZip64Extra(const unsigned char* extra, std::size_t length, ZipEntry& entry) {
  const bool needSize = entry.size == 0xffffffffu;
  const bool needCompressed = entry.compressedSize == 0xffffffffu;
  const bool needOffset = entry.localHeaderOffset == 0xffffffffu;
  if (!needSize && !needCompressed && !needOffset) return true;
  for (std::size_t pos = 0; pos + 4 <= length;) {
    const std::uint16_t tag = get16(extra + pos);
    const std::size_t blockSize = get16(extra + pos + 2);
    // The loop condition guarantees the four bytes of tag and length, so this subtraction cannot
    // wrap; it keeps the block inside the extra field.
    if (blockSize > length - pos - 4) return false;
    if (tag == kZip64ExtraTag) {
      const unsigned char* field = extra + pos + 4;
      // Each bool counts as 0 or 1. With size and offset saturated but not the compressed size, 16
      // bytes are needed: the size comes from the first eight and the offset from the next eight.
      const std::size_t needed = 8u * (needSize + needCompressed + needOffset);
      if (blockSize < needed) return false;
      if (needSize) entry.size = get64(field), field += 8;
      if (needCompressed) entry.compressedSize = get64(field), field += 8;
      if (needOffset) entry.localHeaderOffset = get64(field);
      return true;
    }
    pos += 4 + blockSize;
  }
  return false;
}

// Length of the central-directory header at pos; 0 when no whole header is there.
std::size_t centralHeaderLength(const std::vector<unsigned char>& directory, std::size_t pos) {
  if (directory.size() - pos < kCentralSize) return 0;
  const unsigned char* header = &directory[pos];
  if (get32(header) != kCentralSignature) return 0;
  const std::size_t length = kCentralSize + get16(header + 28) + get16(header + 30) + get16(header + 32);
  return directory.size() - pos < length ? 0 : length;
}

// Steps over count headers from pos without parsing them.
bool skipCentralHeaders(const std::vector<unsigned char>& directory, std::size_t& pos, std::size_t count) {
  for (; count > 0; --count) {
    const std::size_t length = centralHeaderLength(directory, pos);
    if (length == 0) return false;
    pos += length;
  }
  return true;
}

// Parses one central-directory header at pos; advances pos past it.
bool parseCentralHeader(const std::vector<unsigned char>& directory, std::size_t& pos, ZipEntry& entry) {
  const std::size_t length = centralHeaderLength(directory, pos);
  if (length == 0) return false;
  const unsigned char* header = &directory[pos];
  const std::size_t nameLength = get16(header + 28);
  const std::size_t extraLength = get16(header + 30);
  entry.versionMadeBy = get16(header + 4);
  entry.flags = get16(header + 8);
  entry.method = get16(header + 10);
  entry.dosTime = get16(header + 12);
  entry.dosDate = get16(header + 14);
  entry.crc = get32(header + 16);
  entry.compressedSize = get32(header + 20);
  entry.size = get32(header + 24);
  entry.externalAttributes = get32(header + 38);
  entry.localHeaderOffset = get32(header + 42);
  const char* name = reinterpret_cast<const char*>(header + kCentralSize);
  entry.name.assign(name, nameLength);
  if (entry.flags & kFlagUtf8) entry.name = convertUtf8Name(entry.name);
  // Has to follow the 32-bit reads above, because it recognises the fields to replace by their
  // saturated values.
  if (!applyZip64Extra(header + kCentralSize + nameLength, extraLength, entry)) return false;
  pos += length;
  return true;
}

enum class MadeBy { kDos, kUnix, kOther };

// The high byte names the system whose attribute format is used: 0x0314 gives 3, so the Unix mode
// applies.
MadeBy madeBy(const ZipEntry& entry) {
  switch (entry.versionMadeBy >> 8) {
    case 0:   // MS-DOS, OS/2 FAT
    case 6:   // OS/2 HPFS
    case 10:  // Windows NTFS
    case 14:  // VFAT
      return MadeBy::kDos;
    case 3:   // Unix
    case 19:  // OS X
      return MadeBy::kUnix;
    default:
      return MadeBy::kOther;
  }
}

// Meaningful only when madeBy gives kUnix; the upper 16 bits then hold file type and permissions.
std::uint32_t unixMode(const ZipEntry& entry) { return entry.externalAttributes >> 16; }

// Closes the inflate stream on every path out.
struct InflateStream {
  // Zeroed because inflateInit2 reads the allocator and input fields; null allocators select
  // zlib's own.
  z_stream stream{};
  bool open = false;
  ~InflateStream() {
    if (open) inflateEnd(&stream);
  }
};
}  // namespace

bool MemorySource::read(std::uint64_t offset, void* data, std::size_t length) {
  // Comparing with the space left avoids the overflow that offset + length could have. With 100
  // bytes, a read of 20 at offset 90 fails because 20 > 10.
  if (offset > m_nSize || length > m_nSize - offset) return false;
  // memcpy must not be given a null pointer even for zero bytes, which an empty source could have.
  if (length) std::memcpy(data, m_pData + offset, length);
  return true;
}

bool ZipEntry::isDirectory() const {
  if (!name.empty() && name.back() == '/') return true;
  // Without the trailing slash only the attributes say so; an item with data is a file.
  if (size != 0) return false;
  // The DOS family has a directory bit, while Unix keeps the file type in the top mode bits: mode
  // 040755 masked with 0170000 leaves 040000, a directory.
  switch (madeBy(*this)) {
    case MadeBy::kDos: return (externalAttributes & kAttributeDirectory) != 0;
    case MadeBy::kUnix: return (unixMode(*this) & 0170000) == 0040000;
    default: return false;
  }
}

std::uint32_t ZipEntry::fileAttributes() const {
  constexpr std::uint32_t kOwnerWrite = 0200;
  switch (madeBy(*this)) {
    case MadeBy::kDos:
      // Masking drops the other stored bits, including the directory and archive bits.
      return externalAttributes & (kAttributeReadOnly | kAttributeHidden | kAttributeSystem);
    case MadeBy::kUnix:
      // Archivers that leave the mode empty keep the DOS bits in the low byte.
      if (unixMode(*this) == 0) return externalAttributes & kAttributeReadOnly;
      // Only the owner's write permission counts: mode 0644 gives no attributes, 0444 gives
      // read-only.
      return (unixMode(*this) & kOwnerWrite) ? 0u : std::uint32_t{kAttributeReadOnly};
    default:
      return 0;
  }
}

// Hostile sizes may exhaust memory; that ends as a code, never as an exception.
UnzipError ZipArchive::open(ZipSource& source) { return openItems(source, kAllItems); }

// The wanted item becomes the sole element of m_aItems, so a later readItem must ask for index 0,
// whatever index was opened.
UnzipError ZipArchive::openItem(ZipSource& source, std::size_t index) { return openItems(source, index); }

UnzipError ZipArchive::openItems(ZipSource& source, std::size_t only) {
  try {
    return readDirectory(source, only);
  } catch (const std::exception&) {
    // An exception can strike after the resize in readDirectory, with entries still unparsed;
    // clearing keeps them from being used.
    m_aItems.clear();
    return kUnzipOutOfMemory;
  }
}

UnzipError ZipArchive::readDirectory(ZipSource& source, std::size_t only) {
  m_pSource = &source;
  m_aItems.clear();
  DirectoryEnd end;
  UnzipError result = readEndRecord(source, end);
  if (result == kUnzipOk) result = readZip64EndRecord(source, end);
  if (result != kUnzipOk) return result;
  // Written as a subtraction so that huge 64-bit values cannot overflow; the first test makes sure
  // it does not wrap.
  if (end.directoryOffset > end.recordOffset || end.directorySize > end.recordOffset - end.directoryOffset)
    return kUnzipBadCentralDirectory;
  // Each header takes at least 46 bytes, so a 460-byte directory can hold at most 10. This ties
  // the resize below to bytes that exist rather than to a claimed count.
  if (end.entries > end.directorySize / kCentralSize) return kUnzipBadCentralDirectory;
  if (end.directorySize > std::numeric_limits<std::size_t>::max() / 2) return kUnzipOutOfMemory;
  std::vector<unsigned char> directory(static_cast<std::size_t>(end.directorySize));
  if (!source.read(end.directoryOffset, directory.data(), directory.size())) return kUnzipCannotOpenArchive;
  // locateData uses this as the upper limit for local headers and item data.
  m_nDirectoryOffset = end.directoryOffset;
  std::size_t pos = 0;
  if (only != kAllItems) {
    if (only >= end.entries) return kUnzipNoSuchItem;
    if (!skipCentralHeaders(directory, pos, only)) return kUnzipBadCentralDirectory;
  }
  // With a single item wanted, pos already stands at its header, and the loop parses that one
  // alone.
  m_aItems.resize(only != kAllItems ? 1 : static_cast<std::size_t>(end.entries));
  for (ZipEntry& entry : m_aItems) {
    if (!parseCentralHeader(directory, pos, entry)) {
      m_aItems.clear();
      return kUnzipBadCentralDirectory;
    }
  }
  return kUnzipOk;
}

// Header and data must both end at or before the central directory.
UnzipError ZipArchive::locateData(const ZipEntry& entry, std::uint64_t& dataOffset) {
  if (entry.localHeaderOffset > m_nDirectoryOffset || m_nDirectoryOffset - entry.localHeaderOffset < kLocalSize)
    return kUnzipBadLocalHeader;
  unsigned char header[kLocalSize];
  if (!m_pSource->read(entry.localHeaderOffset, header, sizeof header)) return kUnzipCannotOpenArchive;
  if (get32(header) != kLocalSignature) return kUnzipBadLocalHeader;
  // The name and extra lengths come from the local header because they may differ from the central
  // ones. A header at 0 with a 5-byte name and no extra field puts the data at 35.
  dataOffset = entry.localHeaderOffset + kLocalSize + get16(header + 26) + get16(header + 28);
  if (dataOffset > m_nDirectoryOffset || entry.compressedSize > m_nDirectoryOffset - dataOffset)
    return kUnzipBadLocalHeader;
  return kUnzipOk;
}

// Data reaches the sink before the CRC-32 is known, so the sink must treat it as provisional until
// readItem returns kUnzipOk.
UnzipError ZipArchive::copyStored(const ZipEntry& entry, std::uint64_t offset, ZipSink& sink, std::uint32_t& crc) {
  if (entry.compressedSize != entry.size) return kUnzipSizeMismatch;
  // An empty item gives an empty buffer, but the loop below then does not run. The cap also keeps
  // a chunk within zlib's uInt.
  m_aInput.resize(static_cast<std::size_t>(std::min<std::uint64_t>(kBufferSize, entry.size)));
  for (std::uint64_t left = entry.size; left > 0;) {
    const std::size_t chunk = static_cast<std::size_t>(std::min<std::uint64_t>(left, m_aInput.size()));
    if (!m_pSource->read(offset, m_aInput.data(), chunk)) return kUnzipCannotOpenArchive;
    crc = static_cast<std::uint32_t>(crc32(crc, m_aInput.data(), static_cast<uInt>(chunk)));
    if (!sink.write(m_aInput.data(), chunk)) return kUnzipCannotWriteFile;
    offset += chunk;
    left -= chunk;
  }
  return kUnzipOk;
}

UnzipError ZipArchive::inflateItem(const ZipEntry& entry, std::uint64_t offset, ZipSink& sink, std::uint32_t& crc) {
  InflateStream inflater;
  // Negative window bits select raw deflate data, as ZIP stores it, without the zlib header and
  // checksum.
  if (inflateInit2(&inflater.stream, -MAX_WBITS) != Z_OK) return kUnzipOutOfMemory;
  // Set only after a successful init, so the destructor ends the stream on early returns and also
  // when a resize below throws.
  inflater.open = true;
  z_stream& zs = inflater.stream;
  m_aInput.resize(static_cast<std::size_t>(std::min<std::uint64_t>(kBufferSize, entry.compressedSize)));
  // One byte more than declared, so output beyond the declared size shows up at once.
  m_aOutput.resize(entry.size >= kBufferSize ? kBufferSize : static_cast<std::size_t>(entry.size) + 1);
  std::uint64_t inputLeft = entry.compressedSize;
  std::uint64_t produced = 0;
  for (;;) {
    // New input is read only once the old is used up, since refilling overwrites the buffer that
    // next_in points into.
    if (zs.avail_in == 0 && inputLeft > 0) {
      const std::size_t chunk = static_cast<std::size_t>(std::min<std::uint64_t>(inputLeft, m_aInput.size()));
      if (!m_pSource->read(offset, m_aInput.data(), chunk)) return kUnzipCannotOpenArchive;
      offset += chunk;
      inputLeft -= chunk;
      zs.next_in = m_aInput.data();
      zs.avail_in = static_cast<uInt>(chunk);
    }
    zs.next_out = m_aOutput.data();
    zs.avail_out = static_cast<uInt>(m_aOutput.size());
    const int status = inflate(&zs, Z_NO_FLUSH);
    if (status == Z_MEM_ERROR) return kUnzipOutOfMemory;
    // Z_BUF_ERROR is not fatal in zlib; it means that this call could make no progress, and the
    // check at the loop's end decides.
    if (status != Z_OK && status != Z_STREAM_END && status != Z_BUF_ERROR) return kUnzipInflateError;
    const std::size_t got = m_aOutput.size() - zs.avail_out;
    produced += got;
    // Checked before the write, so the sink is never handed bytes beyond the declared size. With
    // size 10 the buffer holds 11 bytes, and an 11th byte of output stops here.
    if (produced > entry.size) return kUnzipSizeMismatch;
    crc = static_cast<std::uint32_t>(crc32(crc, m_aOutput.data(), static_cast<uInt>(got)));
    if (got && !sink.write(m_aOutput.data(), got)) return kUnzipCannotWriteFile;
    if (status == Z_STREAM_END) break;
    // No progress possible: the compressed data ended inside the stream.
    if (status == Z_BUF_ERROR && zs.avail_in == 0 && inputLeft == 0) return kUnzipInflateError;
  }
  // Input left over after the end of the stream means that the compressed size in the directory is
  // wrong, even if the output length fits.
  if (produced != entry.size || zs.avail_in != 0 || inputLeft != 0) return kUnzipSizeMismatch;
  return kUnzipOk;
}

// Exceptions from the sink are caught here too and come out as the same code.
UnzipError ZipArchive::readItem(std::size_t index, ZipSink& sink) {
  try {
    return readItemData(index, sink);
  } catch (const std::exception&) {
    return kUnzipOutOfMemory;
  }
}

UnzipError ZipArchive::readItemData(std::size_t index, ZipSink& sink) {
  if (index >= m_aItems.size()) return kUnzipNoSuchItem;
  const ZipEntry& entry = m_aItems[index];
  // Tested before any data is read, as encrypted bytes would otherwise show up as corrupt data or
  // a wrong CRC-32.
  if (entry.flags & (kFlagEncrypted | kFlagStrongEncryption)) return kUnzipEncrypted;
  if (entry.method != 0 && entry.method != Z_DEFLATED) return kUnzipUnsupportedMethod;
  std::uint64_t offset = 0;
  UnzipError result = locateData(entry, offset);
  if (result != kUnzipOk) return result;
  // Zero is the starting value for zlib's running crc32, and it is also the right result for an
  // empty item.
  std::uint32_t crc = 0;
  result = entry.method == 0 ? copyStored(entry, offset, sink, crc) : inflateItem(entry, offset, sink, crc);
  if (result != kUnzipOk) return result;
  return crc == entry.crc ? kUnzipOk : kUnzipCrcMismatch;
}
