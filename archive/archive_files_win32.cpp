// Windows side of the extraction service: ANSI paths, staged output replaced with
// MoveFileEx, the stored wall-clock time and attributes set on the placed file.
#include <windows.h>

#include <vector>

#include "archive_files.h"
#include "wallclock.h"

namespace {
HANDLE handleOf(std::intptr_t value) { return reinterpret_cast<HANDLE>(value); }

class Win32ArchiveFile : public ZipSource {
 public:
  Win32ArchiveFile(HANDLE file, std::uint64_t size) : m_hFile(file), m_nSize(size) {}
  ~Win32ArchiveFile() override { CloseHandle(m_hFile); }
  std::uint64_t size() const override { return m_nSize; }
  bool read(std::uint64_t offset, void* data, std::size_t length) override {
    char* out = static_cast<char*>(data);
    while (length > 0) {
      OVERLAPPED at{};
      at.Offset = static_cast<DWORD>(offset);
      at.OffsetHigh = static_cast<DWORD>(offset >> 32);
      const DWORD want = length > 0x40000000 ? 0x40000000 : static_cast<DWORD>(length);
      DWORD got = 0;
      if (!ReadFile(m_hFile, out, want, &got, &at) || got == 0) return false;
      out += got;
      offset += got;
      length -= got;
    }
    return true;
  }

 private:
  HANDLE m_hFile;
  std::uint64_t m_nSize;
};

bool isSeparator(char c) { return c == '\\' || c == '/'; }

bool isDirectory(const std::string& path) {
  const DWORD attributes = GetFileAttributesA(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

// Creation, access and last-write time from the stored wall-clock time. A
// stamp MS-DOS cannot hold leaves the file's own times: the data is good, only
// the date is unusable.
bool setStoredTimes(const std::string& target, const FileStamp& stamp) {
  const uint64_t converted = storedUtcTime(stamp);
  if (converted == 0) return true;
  FILETIME utc;
  utc.dwLowDateTime = static_cast<DWORD>(converted);
  utc.dwHighDateTime = static_cast<DWORD>(converted >> 32);
  const HANDLE file = CreateFileA(target.c_str(), FILE_WRITE_ATTRIBUTES,
                                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                  FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  const BOOL done = SetFileTime(file, &utc, &utc, &utc);
  CloseHandle(file);
  return done != FALSE;
}

// MoveFileEx refuses to replace a read-only file, and hidden or system files are refused
// by some replace paths; the old attributes come back if the move fails.
bool moveOver(const std::string& source, const std::string& target) {
  constexpr DWORD kGuarded = FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM;
  const DWORD old = GetFileAttributesA(target.c_str());
  const bool guarded = old != INVALID_FILE_ATTRIBUTES && !(old & FILE_ATTRIBUTE_DIRECTORY) && (old & kGuarded);
  if (guarded) SetFileAttributesA(target.c_str(), (old & ~kGuarded) | FILE_ATTRIBUTE_ARCHIVE);
  if (MoveFileExA(source.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING)) return true;
  if (guarded) SetFileAttributesA(target.c_str(), old);
  return false;
}
}  // namespace

std::string convertUtf8Name(const std::string& utf8) {
  const int wideSize = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8.data(), static_cast<int>(utf8.size()),
                                           nullptr, 0);
  if (wideSize <= 0) return utf8;
  std::vector<wchar_t> wide(static_cast<std::size_t>(wideSize));
  MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), wide.data(), wideSize);
  // No best fit: a letter the code page lacks must not turn into a look-alike ("L" for an
  // L with stroke) that names another file of the file list.
  const int size = WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, wide.data(), wideSize, nullptr, 0, nullptr, nullptr);
  std::string ansi(static_cast<std::size_t>(size), '\0');
  WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, wide.data(), wideSize, &ansi[0], size, nullptr, nullptr);
  return ansi;
}

// Converted with the offset of the stored date (not today's, which would move a
// summer file by an hour in winter).
std::uint64_t storedUtcTime(const FileStamp& stamp) {
  FILETIME local;
  if (!DosDateTimeToFileTime(stamp.dosDate, stamp.dosTime, &local)) return 0;
  return wallClockToUtc((static_cast<uint64_t>(local.dwHighDateTime) << 32) | local.dwLowDateTime);
}

bool isLeadByte(unsigned char c) { return IsDBCSLeadByte(c) != FALSE; }

std::string joinPath(const std::string& directory, const std::string& name) {
  if (directory.empty() || isSeparator(directory.back())) return directory + name;
  return directory + "\\" + name;
}

// Write sharing as the package readers' streams have it: the archive may lie
// inside the running setup, whose file the system holds open.
UnzipError openArchiveFile(const std::string& path, std::unique_ptr<ZipSource>& source) {
  const HANDLE file = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                  OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
  if (file == INVALID_HANDLE_VALUE) return kUnzipCannotOpenArchive;
  LARGE_INTEGER size;
  if (!GetFileSizeEx(file, &size)) {
    CloseHandle(file);
    return kUnzipCannotOpenArchive;
  }
  source.reset(new Win32ArchiveFile(file, static_cast<std::uint64_t>(size.QuadPart)));
  return kUnzipOk;
}

// Every prefix ending before a separator is created in turn; those that are drives,
// shares or already there fail harmlessly, and only the result is checked.
UnzipError makeDirectories(const std::string& directory) {
  if (directory.empty()) return kUnzipOk;
  for (std::size_t pos = 1; pos < directory.size(); ++pos) {
    if (isSeparator(directory[pos]) && !isSeparator(directory[pos - 1]))
      CreateDirectoryA(directory.substr(0, pos).c_str(), nullptr);
  }
  CreateDirectoryA(directory.c_str(), nullptr);
  return isDirectory(directory) ? kUnzipOk : kUnzipCannotCreateDirectory;
}

StagedFile::~StagedFile() {
  close();
  if (!m_strPath.empty()) DeleteFileA(m_strPath.c_str());
}

void StagedFile::close() {
  if (m_hFile != -1) CloseHandle(handleOf(m_hFile));
  m_hFile = -1;
}

UnzipError StagedFile::create(const std::string& directory) {
  char path[MAX_PATH];
  if (!GetTempFileNameA(directory.empty() ? "." : directory.c_str(), "vxz", 0, path)) return kUnzipCannotWriteFile;
  m_strPath = path;
  const HANDLE file = CreateFileA(path, GENERIC_WRITE, 0, nullptr, TRUNCATE_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return kUnzipCannotWriteFile;
  m_hFile = reinterpret_cast<std::intptr_t>(file);
  return kUnzipOk;
}

bool StagedFile::write(const void* data, std::size_t length) {
  const char* in = static_cast<const char*>(data);
  while (length > 0) {
    const DWORD want = length > 0x40000000 ? 0x40000000 : static_cast<DWORD>(length);
    DWORD done = 0;
    if (!WriteFile(handleOf(m_hFile), in, want, &done, nullptr) || done == 0) return false;
    in += done;
    length -= done;
  }
  return true;
}

// The times are set after the move: were they set on the temporary file, a file system
// that tunnels names could hand the replaced file's creation time to the new one.
UnzipError StagedFile::commit(const std::string& target, const FileStamp& stamp) {
  const HANDLE file = handleOf(m_hFile);
  m_hFile = -1;
  if (!CloseHandle(file)) return kUnzipCannotWriteFile;
  if (!moveOver(m_strPath, target)) return kUnzipCannotReplaceFile;
  m_strPath.clear();
  if (!setStoredTimes(target, stamp)) return kUnzipCannotWriteFile;
  if (!SetFileAttributesA(target.c_str(), stamp.attributes)) return kUnzipCannotWriteFile;
  return kUnzipOk;
}
