#include "zip_reader.h"

#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <limits>
#include <new>

#include "archive_files.h"
#include "zip_format.h"

namespace {
// Large enough that reads, inflate and writes run in long stretches.
constexpr std::size_t kBufferSize = 1 << 20;

// Assembling from single bytes works at unaligned addresses and on hosts of either byte order. The
// bytes 34 12 give 0x1234. The caller must make sure that the bytes exist.
std::uint16_t get16(const unsigned char* p) { return static_cast<std::uint16_t>(p[0] | p[1] << 8); }
// The cast comes before the shift because a 16-bit value promotes to int, where a high half of
// 0x8000 or more would not fit after shifting.
std::uint32_t get32(const unsigned char* p) { return get16(p) | static_cast<std::uint32_t>(get16(p + 2)) << 16; }
std::uint64_t get64(const unsigned char* p) { return get32(p) | static_cast<std::uint64_t>(get32(p + 4)) << 32; }

// Resizes v to count elements, or gives false when memory cannot hold them. A vector takes
// its block through the throwing allocation, whose failure ends the setup (it carries no
// exception support); so a block of that size is first had without it, and given back
// right before the vector takes its own.
template <typename T>
bool tryResize(std::vector<T>& v, std::size_t count) {
  if (count > v.capacity()) {
    if (count > v.max_size()) return false;
    void* trial = ::operator new(count * sizeof(T), std::nothrow);
    if (!trial) return false;
    ::operator delete(trial);
    v.reserve(count);
  }
  v.resize(count);
  return true;
}

// A buffer left larger by an earlier item serves as it is: growing only, it is
// neither allocated nor filled again for every item.
bool ensureSize(std::vector<unsigned char>& v, std::size_t count) { return v.size() >= count || tryResize(v, count); }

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
  for (std::size_t pos = tail.size() - kZipEndSize + 1; pos-- > 0;) {
    if (get32(&tail[pos]) != kZipEndSignature) continue;
    const std::size_t end = pos + kZipEndSize + get16(&tail[pos + ZipEndRecord::kCommentLength]);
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
  if (fileSize < kZipEndSize) return kUnzipNotAnArchive;
  std::vector<unsigned char> tail(static_cast<std::size_t>(std::min<std::uint64_t>(fileSize, kZipEndSize + kZipMaxComment)));
  const std::uint64_t tailOffset = fileSize - tail.size();
  if (!source.read(tailOffset, tail.data(), tail.size())) return kUnzipCannotOpenArchive;
  std::size_t pos = 0;
  if (!findEndRecord(tail, pos)) return kUnzipNotAnArchive;
  const unsigned char* record = &tail[pos];
  if (get16(record + ZipEndRecord::kDisk) != 0 || get16(record + ZipEndRecord::kDirectoryDisk) != 0 ||
      get16(record + ZipEndRecord::kEntriesOnDisk) != get16(record + ZipEndRecord::kEntries))
    return kUnzipMultiDisk;
  end.recordOffset = tailOffset + pos;
  end.entries = get16(record + ZipEndRecord::kEntries);
  end.directorySize = get32(record + ZipEndRecord::kDirectorySize);
  end.directoryOffset = get32(record + ZipEndRecord::kDirectoryOffset);
  return kUnzipOk;
}

// A ZIP64 locator right before the end record points at the ZIP64 end record, whose
// 64-bit counts and offsets replace the saturated 16- and 32-bit ones.
UnzipError readZip64EndRecord(ZipSource& source, DirectoryEnd& end) {
  if (end.recordOffset < kZip64LocatorSize) return kUnzipOk;
  unsigned char locator[kZip64LocatorSize];
  if (!source.read(end.recordOffset - kZip64LocatorSize, locator, sizeof locator)) return kUnzipCannotOpenArchive;
  if (get32(locator) != kZip64LocatorSignature) return kUnzipOk;
  if (get32(locator + Zip64Locator::kRecordDisk) != 0 || get32(locator + Zip64Locator::kDiskCount) > 1)
    return kUnzipMultiDisk;
  const std::uint64_t recordOffset = get64(locator + Zip64Locator::kRecordOffset);
  const std::uint64_t locatorOffset = end.recordOffset - kZip64LocatorSize;
  if (recordOffset > locatorOffset || locatorOffset - recordOffset < kZip64EndSize) return kUnzipBadCentralDirectory;
  unsigned char record[kZip64EndSize];
  if (!source.read(recordOffset, record, sizeof record)) return kUnzipCannotOpenArchive;
  if (get32(record) != kZip64EndSignature) return kUnzipBadCentralDirectory;
  if (get32(record + Zip64EndRecord::kDisk) != 0 || get32(record + Zip64EndRecord::kDirectoryDisk) != 0 ||
      get64(record + Zip64EndRecord::kEntriesOnDisk) != get64(record + Zip64EndRecord::kEntries))
    return kUnzipMultiDisk;
  end.recordOffset = recordOffset;
  end.entries = get64(record + Zip64EndRecord::kEntries);
  end.directorySize = get64(record + Zip64EndRecord::kDirectorySize);
  end.directoryOffset = get64(record + Zip64EndRecord::kDirectoryOffset);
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
  if (directory.size() - pos < kZipCentralSize) return 0;
  const unsigned char* header = &directory[pos];
  if (get32(header) != kZipCentralSignature) return 0;
  const std::size_t length = kZipCentralSize + get16(header + ZipCentralHeader::kNameLength) +
                             get16(header + ZipCentralHeader::kExtraLength) +
                             get16(header + ZipCentralHeader::kCommentLength);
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
  const std::size_t nameLength = get16(header + ZipCentralHeader::kNameLength);
  const std::size_t extraLength = get16(header + ZipCentralHeader::kExtraLength);
  entry.versionMadeBy = get16(header + ZipCentralHeader::kVersionMadeBy);
  entry.flags = get16(header + ZipCentralHeader::kFlags);
  entry.method = get16(header + ZipCentralHeader::kMethod);
  entry.dosTime = get16(header + ZipCentralHeader::kDosTime);
  entry.dosDate = get16(header + ZipCentralHeader::kDosDate);
  entry.crc = get32(header + ZipCentralHeader::kCrc);
  entry.compressedSize = get32(header + ZipCentralHeader::kCompressedSize);
  entry.size = get32(header + ZipCentralHeader::kSize);
  entry.externalAttributes = get32(header + ZipCentralHeader::kExternalAttributes);
  entry.localHeaderOffset = get32(header + ZipCentralHeader::kLocalHeaderOffset);
  const char* name = reinterpret_cast<const char*>(header + kZipCentralSize);
  entry.name.assign(name, nameLength);
  if (entry.flags & kZipFlagUtf8) entry.name = convertUtf8Name(entry.name);
  if (!applyZip64Extra(header + kZipCentralSize + nameLength, extraLength, entry)) return false;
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

// The setup stub's zlib makes its tables of the fixed Huffman codes when it
// meets its first block coded with them, without a lock (BUILDFIXED,
// cmake/zlib_inflate.cmake). Inflating one empty such block while the program
// starts, before it can start a thread, makes them once on the main thread;
// threads started later only read them. With another zlib it is a 2-byte inflate.
struct FixedCodeTables {
  FixedCodeTables() {
    InflateStream inflater;
    if (inflateInit2(&inflater.stream, -MAX_WBITS) != Z_OK) return;
    inflater.open = true;
    unsigned char emptyFixedBlock[] = {0x03, 0x00};  // last block, fixed codes, end of block
    unsigned char output[1];
    inflater.stream.next_in = emptyFixedBlock;
    inflater.stream.avail_in = sizeof emptyFixedBlock;
    inflater.stream.next_out = output;
    inflater.stream.avail_out = sizeof output;
    inflate(&inflater.stream, Z_FINISH);
  }
};
const FixedCodeTables g_fixedCodeTables;
}  // namespace

struct ZipArchive::Inflater : InflateStream {};

ZipArchive::ZipArchive() = default;
ZipArchive::~ZipArchive() = default;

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

UnzipError ZipArchive::open(ZipSource& source) { return readDirectory(source, kAllItems); }

UnzipError ZipArchive::openItem(ZipSource& source, std::size_t index) { return readDirectory(source, index); }

void ZipArchive::close() {
  m_pSource = nullptr;
  m_aItems.clear();
}

// Sizes read from the archive may ask for more memory than there is: that ends as
// kUnzipOutOfMemory.
UnzipError ZipArchive::readDirectory(ZipSource& source, std::size_t only) {
  m_pSource = &source;
  m_aItems.clear();
  DirectoryEnd end;
  UnzipError result = readEndRecord(source, end);
  if (result == kUnzipOk) result = readZip64EndRecord(source, end);
  if (result != kUnzipOk) return result;
  if (end.directoryOffset > end.recordOffset || end.directorySize > end.recordOffset - end.directoryOffset)
    return kUnzipBadCentralDirectory;
  if (end.entries > end.directorySize / kZipCentralSize) return kUnzipBadCentralDirectory;
  if (end.directorySize > std::numeric_limits<std::size_t>::max() / 2) return kUnzipOutOfMemory;
  std::vector<unsigned char> directory;
  if (!tryResize(directory, static_cast<std::size_t>(end.directorySize))) return kUnzipOutOfMemory;
  if (!source.read(end.directoryOffset, directory.data(), directory.size())) return kUnzipCannotOpenArchive;
  m_nDirectoryOffset = end.directoryOffset;
  std::size_t pos = 0;
  if (only != kAllItems) {
    if (only >= end.entries) return kUnzipNoSuchItem;
    if (!skipCentralHeaders(directory, pos, only)) return kUnzipBadCentralDirectory;
  }
  if (!tryResize(m_aItems, only != kAllItems ? 1 : static_cast<std::size_t>(end.entries))) return kUnzipOutOfMemory;
  for (ZipEntry& entry : m_aItems) {
    if (!parseCentralHeader(directory, pos, entry)) {
      m_aItems.clear();
      return kUnzipBadCentralDirectory;
    }
  }
  return kUnzipOk;
}

UnzipError ZipArchive::locateData(const ZipEntry& entry, std::uint64_t& dataOffset) {
  if (entry.localHeaderOffset > m_nDirectoryOffset || m_nDirectoryOffset - entry.localHeaderOffset < kZipLocalSize)
    return kUnzipBadLocalHeader;
  unsigned char header[kZipLocalSize];
  if (!m_pSource->read(entry.localHeaderOffset, header, sizeof header)) return kUnzipCannotOpenArchive;
  if (get32(header) != kZipLocalSignature) return kUnzipBadLocalHeader;
  dataOffset = entry.localHeaderOffset + kZipLocalSize + get16(header + ZipLocalHeader::kNameLength) +
               get16(header + ZipLocalHeader::kExtraLength);
  if (dataOffset > m_nDirectoryOffset || entry.compressedSize > m_nDirectoryOffset - dataOffset)
    return kUnzipBadLocalHeader;
  return kUnzipOk;
}

UnzipError ZipArchive::copyStored(const ZipEntry& entry, std::uint64_t offset, ZipSink& sink, std::uint32_t& crc) {
  if (entry.compressedSize != entry.size) return kUnzipSizeMismatch;
  if (!ensureSize(m_aInput, static_cast<std::size_t>(std::min<std::uint64_t>(kBufferSize, entry.size))))
    return kUnzipOutOfMemory;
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

// The inflate stream, made at the first deflated item and reset for each next one;
// null when memory cannot hold it.
ZipArchive::Inflater* ZipArchive::readyInflater() {
  if (m_pInflater) return inflateReset(&m_pInflater->stream) == Z_OK ? m_pInflater.get() : nullptr;
  std::unique_ptr<Inflater> made(new (std::nothrow) Inflater);
  if (!made || inflateInit2(&made->stream, -MAX_WBITS) != Z_OK) return nullptr;
  made->open = true;
  m_pInflater = std::move(made);
  return m_pInflater.get();
}

UnzipError ZipArchive::inflateItem(const ZipEntry& entry, std::uint64_t offset, ZipSink& sink, std::uint32_t& crc) {
  Inflater* inflater = readyInflater();
  if (!inflater) return kUnzipOutOfMemory;
  z_stream& zs = inflater->stream;
  zs.avail_in = 0;  // what the item before left unread is not this item's
  // At least one byte more than declared, so output beyond the declared size shows up at once.
  if (!ensureSize(m_aInput, static_cast<std::size_t>(std::min<std::uint64_t>(kBufferSize, entry.compressedSize))) ||
      !ensureSize(m_aOutput, entry.size >= kBufferSize ? kBufferSize : static_cast<std::size_t>(entry.size) + 1))
    return kUnzipOutOfMemory;
  std::uint64_t inputLeft = entry.compressedSize;
  std::uint64_t produced = 0;
  for (;;) {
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
    if (status != Z_OK && status != Z_STREAM_END && status != Z_BUF_ERROR) return kUnzipInflateError;
    const std::size_t got = m_aOutput.size() - zs.avail_out;
    produced += got;
    if (produced > entry.size) return kUnzipSizeMismatch;
    crc = static_cast<std::uint32_t>(crc32(crc, m_aOutput.data(), static_cast<uInt>(got)));
    if (got && !sink.write(m_aOutput.data(), got)) return kUnzipCannotWriteFile;
    if (status == Z_STREAM_END) break;
    // No progress possible: the compressed data ended inside the stream.
    if (status == Z_BUF_ERROR && zs.avail_in == 0 && inputLeft == 0) return kUnzipInflateError;
  }
  if (produced != entry.size || zs.avail_in != 0 || inputLeft != 0) return kUnzipSizeMismatch;
  return kUnzipOk;
}

UnzipError ZipArchive::readItem(std::size_t index, ZipSink& sink) {
  if (index >= m_aItems.size()) return kUnzipNoSuchItem;
  const ZipEntry& entry = m_aItems[index];
  if (entry.flags & (kZipFlagEncrypted | kZipFlagStrongEncryption)) return kUnzipEncrypted;
  if (entry.method != kZipStored && entry.method != kZipDeflated) return kUnzipUnsupportedMethod;
  std::uint64_t offset = 0;
  UnzipError result = locateData(entry, offset);
  if (result != kUnzipOk) return result;
  std::uint32_t crc = 0;
  result = entry.method == kZipStored ? copyStored(entry, offset, sink, crc) : inflateItem(entry, offset, sink, crc);
  if (result != kUnzipOk) return result;
  return crc == entry.crc ? kUnzipOk : kUnzipCrcMismatch;
}
