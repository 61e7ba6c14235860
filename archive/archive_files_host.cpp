// Host side of the extraction service (POSIX calls), for host tests, fuzzing and benchmarks.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>

#include "archive_files.h"

namespace {
class HostArchiveFile : public ZipSource {
 public:
  HostArchiveFile(int fd, std::uint64_t size) : m_nFd(fd), m_nSize(size) {}
  ~HostArchiveFile() override { ::close(m_nFd); }
  std::uint64_t size() const override { return m_nSize; }
  // Repeats pread until the whole range is in, since one call may return fewer bytes than asked.
  // The end of the file or an error gives false, possibly with part of the buffer filled.
  bool read(std::uint64_t offset, void* data, std::size_t length) override {
    char* out = static_cast<char*>(data);
    while (length > 0) {
      const ssize_t got = ::pread(m_nFd, out, length, static_cast<off_t>(offset));
      if (got < 0 && errno == EINTR) continue;
      if (got <= 0) return false;
      out += got;
      offset += static_cast<std::uint64_t>(got);
      length -= static_cast<std::size_t>(got);
    }
    return true;
  }

 private:
  int m_nFd;
  std::uint64_t m_nSize;
};

// The installer forms paths the Windows way; here a backslash separates like a slash.
std::string hostPath(const std::string& path) {
  std::string host = path;
  for (char& c : host) {
    if (c == '\\') c = '/';
  }
  return host;
}

// The stored local time as a time_t; false for dates MS-DOS cannot hold.
bool dosTimeToTime(std::uint16_t dosDate, std::uint16_t dosTime, std::time_t& result) {
  std::tm local{};
  // tm counts years from 1900 and MS-DOS from 1980, hence 80. A dosDate of 0x5A21 gives year 45 +
  // 80 = 125, month 1 - 1 = 0 and day 1: 1 January 2025.
  local.tm_year = 80 + (dosDate >> 9);
  local.tm_mon = ((dosDate >> 5) & 15) - 1;
  local.tm_mday = dosDate & 31;
  local.tm_hour = dosTime >> 11;
  local.tm_min = (dosTime >> 5) & 63;
  local.tm_sec = (dosTime & 31) * 2;
  // Minus one leaves it to mktime to find out whether daylight saving time applied on that date.
  local.tm_isdst = -1;
  // mktime would carry an out-of-range field into the next one instead of failing, so month 0 or
  // second 60 is refused first.
  if (local.tm_mon < 0 || local.tm_mon > 11 || local.tm_mday == 0 || local.tm_hour > 23 || local.tm_min > 59 ||
      local.tm_sec > 59)
    return false;
  result = std::mktime(&local);
  return result != static_cast<std::time_t>(-1);
}
}  // namespace

std::string convertUtf8Name(const std::string& utf8) { return utf8; }

bool isLeadByte(unsigned char) { return false; }

std::uint64_t storedUtcTime(const FileStamp& stamp) {
  std::time_t when;
  if (!dosTimeToTime(stamp.dosDate, stamp.dosTime, when)) return 0;
  // Moves the epoch from 1970 back to 1601 and turns seconds into 100-nanosecond units, the way a
  // Windows FILETIME counts.
  return (static_cast<std::uint64_t>(when) + 11644473600ull) * 10000000ull;
}

std::string joinPath(const std::string& directory, const std::string& name) {
  const std::string host = hostPath(directory);
  if (host.empty() || host.back() == '/') return host + name;
  return host + "/" + name;
}

UnzipError openArchiveFile(const std::string& path, std::unique_ptr<ZipSource>& source) {
  const int fd = ::open(hostPath(path).c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return kUnzipCannotOpenArchive;
  struct stat info;
  // A directory can be opened read-only too, so only a regular file passes; from here on each
  // failure must close fd itself.
  if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    ::close(fd);
    return kUnzipCannotOpenArchive;
  }
  source.reset(new HostArchiveFile(fd, static_cast<std::uint64_t>(info.st_size)));
  return kUnzipOk;
}
