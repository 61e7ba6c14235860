// Host side of the extraction service (POSIX calls), for host tests, fuzzing and benchmarks.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>
#include <vector>

#include "archive_files.h"

namespace {
class HostArchiveFile : public ZipSource {
 public:
  HostArchiveFile(int fd, std::uint64_t size) : m_nFd(fd), m_nSize(size) {}
  ~HostArchiveFile() override { ::close(m_nFd); }
  std::uint64_t size() const override { return m_nSize; }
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

bool isDirectory(const std::string& path) {
  struct stat info;
  return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// The stored local time as a time_t; false for dates MS-DOS cannot hold.
bool dosTimeToTime(std::uint16_t dosDate, std::uint16_t dosTime, std::time_t& result) {
  std::tm local{};
  local.tm_year = 80 + (dosDate >> 9);
  local.tm_mon = ((dosDate >> 5) & 15) - 1;
  local.tm_mday = dosDate & 31;
  local.tm_hour = dosTime >> 11;
  local.tm_min = (dosTime >> 5) & 63;
  local.tm_sec = (dosTime & 31) * 2;
  local.tm_isdst = -1;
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
  if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    ::close(fd);
    return kUnzipCannotOpenArchive;
  }
  source.reset(new HostArchiveFile(fd, static_cast<std::uint64_t>(info.st_size)));
  return kUnzipOk;
}

UnzipError makeDirectories(const std::string& path) {
  const std::string directory = hostPath(path);
  if (directory.empty()) return kUnzipOk;
  for (std::size_t pos = directory.find('/', 1); pos != std::string::npos; pos = directory.find('/', pos + 1))
    ::mkdir(directory.substr(0, pos).c_str(), 0755);
  ::mkdir(directory.c_str(), 0755);
  return isDirectory(directory) ? kUnzipOk : kUnzipCannotCreateDirectory;
}

StagedFile::~StagedFile() {
  close();
  if (!m_strPath.empty()) ::unlink(m_strPath.c_str());
}

void StagedFile::close() {
  if (m_hFile >= 0) ::close(static_cast<int>(m_hFile));
  m_hFile = -1;
}

UnzipError StagedFile::create(const std::string& directory) {
  std::vector<char> path;
  const std::string pattern = joinPath(directory.empty() ? "." : directory, ".voxa-unzip-XXXXXX");
  path.assign(pattern.begin(), pattern.end());
  path.push_back('\0');
  const int fd = ::mkstemp(path.data());
  if (fd < 0) return kUnzipCannotWriteFile;
  m_hFile = fd;
  m_strPath = path.data();
  return kUnzipOk;
}

bool StagedFile::write(const void* data, std::size_t length) {
  const char* in = static_cast<const char*>(data);
  while (length > 0) {
    const ssize_t done = ::write(static_cast<int>(m_hFile), in, length);
    if (done < 0 && errno == EINTR) continue;
    if (done <= 0) return false;
    in += done;
    length -= static_cast<std::size_t>(done);
  }
  return true;
}

UnzipError StagedFile::commit(const std::string& target, const FileStamp& stamp) {
  const int fd = static_cast<int>(m_hFile);
  if (::fchmod(fd, (stamp.attributes & kAttributeReadOnly) ? 0444 : 0644) != 0) return kUnzipCannotWriteFile;
  std::time_t when;
  if (dosTimeToTime(stamp.dosDate, stamp.dosTime, when)) {
    const struct timespec times[2] = {{when, 0}, {when, 0}};
    if (::futimens(fd, times) != 0) return kUnzipCannotWriteFile;
  }
  m_hFile = -1;
  if (::close(fd) != 0) return kUnzipCannotWriteFile;
  if (::rename(m_strPath.c_str(), target.c_str()) != 0) return kUnzipCannotReplaceFile;
  m_strPath.clear();
  return kUnzipOk;
}
