#include "entries.h"

#include <cstdio>
#include <cstring>
#include <new>

#include "catalogue.h"
#include "container.h"
#include "pathmacros.h"
#include "platform.h"
#include "signature.h"

namespace {
// Closes the stream on every way out of a reader.
struct File {
  // Null when the open failed; the users below test it before any read.
  std::FILE* stream;
  explicit File(const char* path) : stream(std::fopen(path, "rb")) {}
  ~File() {
    if (stream) std::fclose(stream);
  }
  // A copy would close the same stream a second time.
  File(const File&) = delete;
  File& operator=(const File&) = delete;
};

// Callers subtract trailer distances from the end, so a short file yields a negative position: an
// end of 10 puts the magic at 10 - 14 = -4, refused here before any seek.
bool readAt(std::FILE* stream, long position, unsigned char* bytes, std::size_t count) {
  return position >= 0 && std::fseek(stream, position, SEEK_SET) == 0 &&
         std::fread(bytes, 1, count, stream) == count;
}

// A signed setup's trailer stands right before its certificate table.
long trailerEnd(std::FILE* stream, long fileSize) {
  unsigned char headers[kPeHeaderProbeSize];
  // A file shorter than the buffer is probed only to its own length, because readAt counts a short
  // read as a failure.
  const std::size_t probe = fileSize < long(sizeof headers) ? std::size_t(fileSize) : sizeof headers;
  if (!readAt(stream, 0, headers, probe)) return fileSize;
  const FileReader reader = [stream](uint64_t offset, unsigned char* bytes, std::size_t length) {
    // The bound comes before the cast: long has 32 bits on Windows, and a larger offset would
    // change value in it.
    return offset <= uint64_t(kMaxPackageFileSize) && readAt(stream, long(offset), bytes, length);
  };
  return long(locatePackageEnd(headers, probe, uint64_t(fileSize), reader));
}

// Works backwards from the end that trailerEnd finds. With an end of 1000 the magic is at 986, the
// directory offset at 978 and the entry count at 982. `trailer` is assigned only after all three
// reads succeed.
bool readTrailer(std::FILE* stream, PackageTrailer& trailer) {
  if (std::fseek(stream, 0, SEEK_END) != 0) return false;
  const long fileSize = std::ftell(stream);
  if (fileSize < 0) return false;
  const long end = trailerEnd(stream, fileSize);
  unsigned char magic[kMagicSize];
  if (!readAt(stream, end - long(kMagicSize), magic, kMagicSize) || !isPackageMagic(magic)) return false;
  unsigned char numbers[8];
  if (!readAt(stream, end - long(kTrailerSize), numbers, 4) || !readAt(stream, end - long(kTrailerSize) + 4, numbers + 4, 4))
    return false;
  trailer = readTrailerNumbers(numbers);
  return true;
}

void loadDirectory(InstallationState& state, std::FILE* stream, const PackageTrailer& trailer) {
  // The offset is read as signed; beyond that the seek fails and no slot is read.
  if (trailer.directoryOffset > kMaxPackageFileSize ||
      std::fseek(stream, long(trailer.directoryOffset), SEEK_SET) != 0)
    return;
  for (uint32_t i = 0; i < trailer.entryCount; ++i) {
    unsigned char slot[kSlotSize];
    // Once a read fails at the end of the file every later one fails too, so the
    // remaining slots are all dropped without trying (a count can be 4 billion).
    if (std::fread(slot, 1, kSlotSize, stream) != kSlotSize) return;
    PackageSlot parsed;
    // A dropped slot takes no place in the lists, so an index into them can be lower than the
    // slot's position in the file.
    if (!parseSlot(slot, parsed)) continue;
    // The three lists grow together, so that one index finds the name, offset and size of the same
    // entry.
    state.m_aEntryName.push_back(parsed.name);
    state.m_aEntryOffset.push_back(parsed.offset);
    state.m_aEntrySize.push_back(parsed.size);
  }
}

// `size` works both ways: kUnknownSize is replaced by the actual size, any other value must equal
// it. An actual size above the signed range turns negative here, so locatePackageEntry tests the
// unsigned original afterwards.
bool checkSize(InstallationState& state, int32_t& size, uint32_t actual, const std::string& named) {
  if (size == kUnknownSize) {
    size = static_cast<int32_t>(actual);
    return true;
  }
  if (static_cast<uint32_t>(size) == actual) return true;
  state.m_strError = formatMessage(kMsgFileSizeError, named.c_str());
  return false;
}

HeapBlock allocateEntry(InstallationState& state, uint32_t size) {
  // An empty entry still gets one byte, since callers take a null block as failure.
  HeapBlock buffer(new (std::nothrow) unsigned char[size ? size : 1]);
  if (!buffer) state.m_strError = loadMessage(kMsgMemoryError);
  return buffer;
}

// One contiguous read of `size` bytes; a short read is a failed read.
bool readWhole(InstallationState& state, std::FILE* stream, unsigned char* buffer, uint32_t size,
               const char* named) {
  if (std::fread(buffer, 1, size, stream) == size) return true;
  // A short read without a stream error means the file ended early; no system error exists for
  // that, so the end-of-file code stands in.
  state.m_dwLastError = std::ferror(stream) ? lastSystemError() : kErrorHandleEof;
  state.m_strError = formatMessage(kMsgCannotReadFile, named);
  return false;
}

bool sameNameIgnoringCase(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    const unsigned char x = static_cast<unsigned char>(a[i]), y = static_cast<unsigned char>(b[i]);
    if (x != y && !(x >= 'A' && x <= 'Z' && x + 32 == y) && !(y >= 'A' && y <= 'Z' && y + 32 == x)) return false;
  }
  return true;
}

// Bytes beyond the image that no trailer accounts for: what is left of a package.
bool carriesUnreadablePackage(std::FILE* stream) {
  if (std::fseek(stream, 0, SEEK_END) != 0) return false;
  const long fileSize = std::ftell(stream);
  unsigned char headers[kPeHeaderProbeSize];
  const std::size_t probe = fileSize < long(sizeof headers) ? std::size_t(fileSize) : sizeof headers;
  if (fileSize < 0 || !readAt(stream, 0, headers, probe)) return false;
  const uint64_t imageEnd = peImageEnd(headers, probe);
  const uint64_t end = uint64_t(trailerEnd(stream, fileSize));
  return imageEnd != 0 && end > imageEnd + kMaxSignaturePadding;
}

}  // namespace

int findPackageEntry(const InstallationState& state, const std::string& name) {
  // With duplicate names the lowest index wins, so a later entry of the same name cannot be
  // reached by name.
  for (std::size_t i = 0; i < state.m_aEntryName.size(); ++i)
    if (sameNameIgnoringCase(state.m_aEntryName[i], name)) return static_cast<int>(i);
  return -1;
}

PackageDetection detectPackage(InstallationState& state) {
  if (!runningModulePath(state.m_szModulePath, kPathBufferSize)) state.m_szModulePath[0] = 0;
  return detectPackageIn(state);
}

PackageDetection detectPackageIn(InstallationState& state) {
  File file(state.m_szModulePath);
  if (!file.stream) return PackageDetection::kNone;
  PackageTrailer trailer;
  if (!readTrailer(file.stream, trailer))
    return carriesUnreadablePackage(file.stream) ? PackageDetection::kDamaged : PackageDetection::kNone;
  loadDirectory(state, file.stream, trailer);
  state.m_bPackage = 1;
  return PackageDetection::kFound;
}

bool locatePackageEntry(InstallationState& state, const std::string& name, int32_t& size, uint32_t& offset) {
  const int slot = findPackageEntry(state, name);
  if (slot < 0) {
    state.m_strError = formatMessage(kMsgCannotOpenFile, name.c_str());
    return false;
  }
  // Written before the remaining checks, so the caller may use it only when the result is true.
  offset = state.m_aEntryOffset[slot];
  const uint32_t entrySize = state.m_aEntrySize[slot];
  if (!checkSize(state, size, entrySize, name)) return false;
  // Negative numbers in the slot: the entry cannot lie inside the file.
  if (offset > kMaxPackageFileSize || entrySize > kMaxPackageFileSize) {
    // No system call has failed here; this is the same code readWhole gives for an entry cut off
    // by the end of the file.
    state.m_dwLastError = kErrorHandleEof;
    state.m_strError = formatMessage(kMsgCannotReadFile, state.m_szModulePath);
    return false;
  }
  return true;
}

HeapBlock readPackageEntry(InstallationState& state, const std::string& name, int32_t& size) {
  uint32_t offset = 0;
  if (!locatePackageEntry(state, name, size, offset)) return nullptr;
  // By now kUnknownSize has been replaced and the value is known to lie between 0 and
  // kMaxPackageFileSize, so the conversion keeps it.
  const uint32_t entrySize = static_cast<uint32_t>(size);
  HeapBlock buffer = allocateEntry(state, entrySize);
  if (!buffer) return nullptr;
  File file(state.m_szModulePath);
  if (!file.stream) {
    state.m_dwLastError = lastSystemError();
    state.m_strError = formatMessage(kMsgCannotOpenFile, state.m_szModulePath);
    return nullptr;
  }
  if (std::fseek(file.stream, long(offset), SEEK_SET) != 0) {
    state.m_dwLastError = lastSystemError();
    state.m_strError = formatMessage(kMsgCannotReadFile, state.m_szModulePath);
    return nullptr;
  }
  if (!readWhole(state, file.stream, buffer.get(), entrySize, state.m_szModulePath)) return nullptr;
  return buffer;
}

HeapBlock readSourceFile(InstallationState& state, const std::string& name, int32_t& size, bool fullPath) {
  const std::string path = fullPath ? name : state.m_strSourceDir + "\\" + name;
  // The limit counts the terminating NUL: with a buffer of 520, a path of 519 characters passes
  // and one of 520 fails.
  if (path.size() >= kMacroBufferSize) {
    state.m_dwLastError = kErrorFilenameExcedRange;
    state.m_strError = formatMessage(kMsgCannotOpenFile, path.c_str());
    return nullptr;
  }
  File file(path.c_str());
  if (!file.stream) {
    state.m_dwLastError = lastSystemError();
    state.m_strError = formatMessage(kMsgCannotOpenFile, path.c_str());
    return nullptr;
  }
  // Stays -1 when the seek to the end fails, so one test below covers the seek, the tell and the
  // size limit. That test also rewinds the stream, without which readWhole would start at the end.
  long length = -1;
  if (std::fseek(file.stream, 0, SEEK_END) == 0) length = std::ftell(file.stream);
  if (length < 0 || uint64_t(length) > kMaxPackageFileSize || std::fseek(file.stream, 0, SEEK_SET) != 0) {
    state.m_dwLastError = lastSystemError();
    state.m_strError = formatMessage(kMsgCannotReadFile, path.c_str());
    return nullptr;
  }
  // Compared before allocating, so a file of the wrong size costs no memory and no read.
  if (!checkSize(state, size, static_cast<uint32_t>(length), path)) return nullptr;
  HeapBlock buffer = allocateEntry(state, static_cast<uint32_t>(length));
  if (!buffer || !readWhole(state, file.stream, buffer.get(), static_cast<uint32_t>(length), path.c_str()))
    return nullptr;
  return buffer;
}

// Uninstalling takes precedence over a package: even with m_bPackage set, entries then come from
// the source directory.
EntrySource chooseEntrySource(const InstallationState& state) {
  if (state.m_bUninstall) return EntrySource::kSourceDirectory;
  return state.m_bPackage ? EntrySource::kPackage : EntrySource::kWeb;
}

std::string webObjectPath(const std::string& webPath, const std::string& name) { return webPath + name; }
