/*
 * Opens ZIP archives from a file, a slice of a file or memory, and lists, counts or extracts their
 * items. A location becomes a ZipSource, the ZipArchive reads the directory through it, and
 * extraction checks the names before the data flows through a sink into a Placement. The free
 * functions build this chain anew on each call, while ArchiveReader keeps it between calls; both
 * end in the same extractItemAs. The source must outlive the ZipArchive's use of it, which fixes
 * the order of opening and closing.
 */
#include "unzip.h"

#include <memory>
#include <new>
#include <vector>

#include "archive_files.h"
#include "archive_reader.h"
#include "extraction.h"
#include "item_names.h"
#include "placement.h"
#include "zip_reader.h"

namespace {
// An open archive file with its directory read.
struct OpenArchive {
  // Declared before zip so that it is destroyed after it: zip reads its items through this source.
  std::unique_ptr<ZipSource> file;
  ZipArchive zip;
};

// The part of a larger file an archive occupies.
class SliceSource : public ZipSource {
 public:
  SliceSource(std::unique_ptr<ZipSource> file, std::uint64_t offset, std::uint64_t size)
      : m_pFile(std::move(file)), m_nOffset(offset), m_nSize(size) {}
  std::uint64_t size() const override { return m_nSize; }
  bool read(std::uint64_t offset, void* data, std::size_t length) override {
    // Offsets count from the start of the slice. Comparing length with the remainder avoids an
    // overflowing sum, and the first test keeps the subtraction from wrapping: in a slice of 100
    // bytes, offset 90 with length 20 fails because only 10 remain.
    return offset <= m_nSize && length <= m_nSize - offset && m_pFile->read(m_nOffset + offset, data, length);
  }

 private:
  std::unique_ptr<ZipSource> m_pFile;
  std::uint64_t m_nOffset;
  std::uint64_t m_nSize;
};

// Returns the file itself for a whole-file location, otherwise wraps it in a slice that takes over
// its ownership. On failure source holds nothing usable, and an opened file is closed by its
// unique_ptr.
UnzipError openLocation(const ArchiveLocation& location, std::unique_ptr<ZipSource>& source) {
  std::unique_ptr<ZipSource> file;
  const UnzipError result = openArchiveFile(location.path, file);
  if (result != kUnzipOk || location.size == ArchiveLocation::kWholeFile) {
    source = std::move(file);
    return result;
  }
  // Written as a subtraction so that a huge offset or size cannot wrap around and appear to fit in
  // the file.
  if (location.offset > file->size() || location.size > file->size() - location.offset) return kUnzipCannotOpenArchive;
  source.reset(new SliceSource(std::move(file), location.offset, location.size));
  return kUnzipOk;
}

UnzipError openArchive(const ArchiveLocation& location, OpenArchive& archive) {
  const UnzipError result = openLocation(location, archive.file);
  if (result != kUnzipOk) return result;
  return archive.zip.open(*archive.file);
}

// The archive with only item index read, as its item 0: callers walk archives item by item.
UnzipError openArchiveItem(const ArchiveLocation& location, unsigned index, OpenArchive& archive) {
  const UnzipError result = openLocation(location, archive.file);
  if (result != kUnzipOk) return result;
  return archive.zip.openItem(*archive.file, index);
}

FileStamp stampOf(const ZipEntry& entry) {
  FileStamp stamp;
  stamp.dosDate = entry.dosDate;
  stamp.dosTime = entry.dosTime;
  stamp.attributes = entry.fileAttributes() | kAttributeArchive;
  return stamp;
}

UnzipItem itemOf(const ZipEntry& entry) {
  UnzipItem item;
  item.name = entry.name;
  item.size = entry.size;
  item.compressedSize = entry.compressedSize;
  item.crc = entry.crc;
  item.method = entry.method;
  item.dosDate = entry.dosDate;
  item.dosTime = entry.dosTime;
  item.attributes = stampOf(entry).attributes;
  item.directory = entry.isDirectory();
  return item;
}

// Hands the item's data to the placement's open file.
class PlacementSink : public ZipSink {
 public:
  explicit PlacementSink(Placement& placement) : m_placement(placement) {}
  bool write(const void* data, std::size_t length) override { return m_placement.write(data, length); }

 private:
  Placement& m_placement;
};

class QuietReport final : public PlacementReport {
 public:
  void note(const std::string&) override {}
};

// Creates the destination, opens the output, streams the item into it and only then finishes it. A
// result of kUnzipOk can still mean that the file waits for a restart; the caller learns that from
// the placement.
UnzipError placeItem(ZipArchive& zip, std::size_t index, const std::string& destination, const std::string& name,
                     bool directory, Placement& placement) {
  if (!placement.makeDirectories(destination)) return kUnzipCannotCreateDirectory;
  if (directory) return kUnzipOk;
  if (!placement.begin(joinPath(destination, name))) return kUnzipCannotWriteFile;
  PlacementSink sink(placement);
  const UnzipError result = zip.readItem(index, sink);
  if (result != kUnzipOk) {
    // The data failed its checks or could not be written, so the output is given up before finish
    // could put it in the target's place.
    placement.abandon();
    return result;
  }
  const FileStamp stamp = stampOf(zip.items()[index]);
  const int placed = placement.finish(storedUtcTime(stamp), stamp.attributes);
  if (placed == kPlaceCannotReplace) return kUnzipCannotReplaceFile;
  // Negative values are failures; the one for a target that cannot be replaced has its own code
  // above.
  return placed < 0 ? kUnzipCannotWriteFile : kUnzipOk;
}

// Goes through the whole list without stopping at the first match, because matched must record
// each pattern that found something. With "*.dll" and "a.dll", item a.dll marks both; stopping
// early would leave the second reported as unmatched. matched needs the same length as patterns.
bool matchesAny(const std::vector<std::string>& patterns, const std::string& name, std::vector<bool>& matched) {
  bool any = false;
  for (std::size_t i = 0; i < patterns.size(); ++i) {
    if (patternMatchesItem(patterns[i], name)) matched[i] = any = true;
  }
  return any;
}
}  // namespace

// Writes item index under its bare name into destination, through a placement of its own.
UnzipError extractItem(ZipArchive& zip, std::size_t index, const std::string& destination) {
  // The index is checked here as well, since the item's name is read before extractItemAs can
  // check it. The all-ones maximum sets no size limit.
  if (index >= zip.items().size()) return kUnzipNoSuchItem;
  return extractItemAs(zip, index, destination, bareName(zip.items()[index].name), ~std::uint64_t(0));
}

UnzipError extractItemAs(ZipArchive& zip, std::size_t index, const std::string& destination, const std::string& name,
                         std::uint64_t maxSize, Placement* placement) {
  if (index >= zip.items().size()) return kUnzipNoSuchItem;
  const ZipEntry& entry = zip.items()[index];
  const bool directory = entry.isDirectory();
  // The stored name is checked even when the caller supplies another one, so an item with an
  // unsafe path is refused under a harmless name too.
  if (!isSafeItemName(entry.name, directory)) return kUnzipUnsafeName;
  // Comparing with the bare name refuses a name that has a directory part, such as "sub/a.txt".
  // Directory items skip this because their name is not used to form a path.
  if (!directory && (!isSafeItemName(name, false) || bareName(name) != name)) return kUnzipUnsafeName;
  // The reader stops at the recorded size, so this bound holds for the data too.
  if (!directory && entry.size > maxSize) return kUnzipSizeMismatch;
  // With the caller's placement neither commit nor rollback happens here; that decision stays with
  // the caller, who may place more files through it.
  if (placement) return placeItem(zip, index, destination, name, directory, *placement);
  // On its own the service replaces at once: nothing waits for a restart or is put back later.
  QuietReport quiet;
  Placement own(quiet);
  const UnzipError result = placeItem(zip, index, destination, name, directory, own);
  // The new file could not take its target's place now. The rollback undoes the placement, and the
  // caller gets an error instead of a success that depends on a restart.
  if (own.waitsForRestart()) {
    own.rollback();
    return kUnzipCannotReplaceFile;
  }
  // Reached after a failed placeItem as well; its error code is still the one returned.
  own.commit();
  return result;
}

UnzipError countItems(const std::string& archive, const std::string& filespec, unsigned& count) {
  return countItems(ArchiveLocation{archive}, filespec, count);
}

// count is set only once the archive has opened, so on an error it keeps the caller's value. An
// empty specification has no patterns and counts 0 items.
UnzipError countItems(const ArchiveLocation& archive, const std::string& filespec, unsigned& count) {
  OpenArchive open;
  const UnzipError result = openArchive(archive, open);
  if (result != kUnzipOk) return result;
  const std::vector<std::string> patterns = splitFilespec(filespec);
  std::vector<bool> matched(patterns.size());
  count = 0;
  for (const ZipEntry& entry : open.zip.items())
    if (matchesAny(patterns, entry.name, matched)) ++count;
  return kUnzipOk;
}

UnzipError getItemInformation(const std::string& archive, unsigned index, UnzipItem& item) {
  return getItemInformation(ArchiveLocation{archive}, index, item);
}

UnzipError getItemInformation(const ArchiveLocation& archive, unsigned index, UnzipItem& item) {
  OpenArchive open;
  const UnzipError result = openArchiveItem(archive, index, open);
  if (result != kUnzipOk) return result;
  // openArchiveItem has read just the wanted item, so it sits at position 0 whatever its index in
  // the archive.
  item = itemOf(open.zip.items()[0]);
  return kUnzipOk;
}

UnzipError extractOneItem(const std::string& archive, unsigned index, const std::string& destination) {
  return extractOneItem(ArchiveLocation{archive}, index, destination);
}

UnzipError extractOneItem(const ArchiveLocation& archive, unsigned index, const std::string& destination) {
  OpenArchive open;
  const UnzipError result = openArchiveItem(archive, index, open);
  if (result != kUnzipOk) return result;
  return extractItem(open.zip, 0, destination);
}

UnzipError extractOneItemAs(const ArchiveLocation& archive, unsigned index, const std::string& destination,
                            const std::string& name, std::uint64_t maxSize, Placement* placement) {
  OpenArchive open;
  const UnzipError result = openArchiveItem(archive, index, open);
  if (result != kUnzipOk) return result;
  return extractItemAs(open.zip, 0, destination, name, maxSize, placement);
}

// Stops at the first item that fails and leaves the files already extracted in place. Names
// without a match are reported only after the loop, when the matching items have been written.
UnzipError extractNamedItems(const std::string& archive, const std::string& filespec, const std::string& destination) {
  OpenArchive open;
  UnzipError result = openArchive(ArchiveLocation{archive}, open);
  if (result != kUnzipOk) return result;
  const std::vector<std::string> patterns = splitFilespec(filespec);
  if (patterns.empty()) return kUnzipNoMatchingItem;
  std::vector<bool> matched(patterns.size());
  const std::vector<ZipEntry>& items = open.zip.items();
  for (std::size_t i = 0; i < items.size(); ++i) {
    // The match runs before the directory test, so a pattern that fits only a directory item still
    // counts as found although nothing is written for it.
    if (!matchesAny(patterns, items[i].name, matched) || items[i].isDirectory()) continue;
    result = extractItem(open.zip, i, destination);
    if (result != kUnzipOk) return result;
  }
  for (bool found : matched)
    if (!found) return kUnzipNoMatchingItem;
  return kUnzipOk;
}

// Deriving from OpenArchive lets openArchive fill it directly, while the header needs only the
// forward declaration.
struct ArchiveReader::Open : OpenArchive {};

ArchiveReader::ArchiveReader() = default;
// Defined here because the unique_ptr can delete Open only where its type is complete.
ArchiveReader::~ArchiveReader() = default;

// Reuses the Open object of earlier archives, buffers included, and allocates only the first time.
// The nothrow form turns a failed allocation into kUnzipOutOfMemory in both open methods.
bool ArchiveReader::readyToOpen() {
  close();
  if (!m_pOpen) m_pOpen.reset(new (std::nothrow) Open);
  return m_pOpen != nullptr;
}

UnzipError ArchiveReader::open(const ArchiveLocation& location) {
  if (!readyToOpen()) return kUnzipOutOfMemory;
  const UnzipError result = openArchive(location, *m_pOpen);
  // A failure can leave the file open or the directory partly read; closing brings the reader back
  // to having no items.
  if (result != kUnzipOk) close();
  return result;
}

UnzipError ArchiveReader::open(const void* data, std::size_t size) {
  if (!readyToOpen()) return kUnzipOutOfMemory;
  m_pOpen->file.reset(new (std::nothrow) MemorySource(data, size));
  // zip.open takes a reference, so a source that could not be allocated must be caught before the
  // dereference.
  const UnzipError result = m_pOpen->file ? m_pOpen->zip.open(*m_pOpen->file) : kUnzipOutOfMemory;
  if (result != kUnzipOk) close();
  return result;
}

// zip lets go of the source before the source is destroyed. Calling this again, or before the
// first open, does no harm, and readyToOpen relies on that.
void ArchiveReader::close() {
  if (!m_pOpen) return;
  m_pOpen->zip.close();
  m_pOpen->file.reset();
}

unsigned ArchiveReader::itemCount() const {
  return m_pOpen ? static_cast<unsigned>(m_pOpen->zip.items().size()) : 0;
}

UnzipError ArchiveReader::itemInformation(unsigned index, UnzipItem& item) const {
  // itemCount is 0 while no Open exists, so this test also guards the dereference of m_pOpen
  // below.
  if (index >= itemCount()) return kUnzipNoSuchItem;
  item = itemOf(m_pOpen->zip.items()[index]);
  return kUnzipOk;
}

UnzipError ArchiveReader::extractAs(unsigned index, const std::string& destination, const std::string& name,
                                    std::uint64_t maxSize, Placement* placement) {
  if (index >= itemCount()) return kUnzipNoSuchItem;
  return extractItemAs(m_pOpen->zip, index, destination, name, maxSize, placement);
}

// Takes an int rather than the enum, so a code from elsewhere falls to the default text. The texts
// are string literals, which the caller must not free.
const char* describeUnzipError(int code) {
  switch (code) {
    case kUnzipOk: return "no error";
    case kUnzipCannotOpenArchive: return "cannot open or read the archive";
    case kUnzipNotAnArchive: return "not a ZIP archive (no end of central directory)";
    case kUnzipBadCentralDirectory: return "central directory truncated or outside the file";
    case kUnzipMultiDisk: return "spanned archives are not supported";
    case kUnzipNoSuchItem: return "no item with this number";
    case kUnzipNoMatchingItem: return "a name matches no item";
    case kUnzipBadLocalHeader: return "local header missing or item data outside the archive";
    case kUnzipEncrypted: return "item is encrypted";
    case kUnzipUnsupportedMethod: return "unsupported compression method";
    case kUnzipInflateError: return "corrupt deflated data";
    case kUnzipSizeMismatch: return "item size does not match the central directory";
    case kUnzipCrcMismatch: return "CRC-32 does not match the central directory";
    case kUnzipUnsafeName: return "item name would leave the destination directory";
    case kUnzipCannotCreateDirectory: return "cannot create the destination directory";
    case kUnzipCannotWriteFile: return "cannot write the output file";
    case kUnzipCannotReplaceFile: return "cannot replace the existing file";
    case kUnzipOutOfMemory: return "out of memory";
    default: return "unknown error";
  }
}
