// Windows side of the extraction service: ANSI paths, the archive read with
// ReadFile at offsets, the stored wall-clock time converted to UTC.
#include <windows.h>

#include <vector>

#include "archive_files.h"
#include "wallclock.h"
namespace {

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
