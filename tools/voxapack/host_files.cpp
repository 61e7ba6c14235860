#include "host_files.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace voxapack {

namespace {

std::string systemError(const std::string& path) { return path + ": " + std::strerror(errno); }

}  // namespace

bool readHostFile(const std::string& path, std::vector<unsigned char>& bytes, std::string& error) {
  FILE* file = std::fopen(path.c_str(), "rb");
  if (!file) {
    error = systemError(path);
    return false;
  }
  bytes.clear();
  unsigned char buffer[65536];
  std::size_t n = 0;
  while ((n = std::fread(buffer, 1, sizeof buffer, file)) > 0) bytes.insert(bytes.end(), buffer, buffer + n);
  const bool failed = std::ferror(file) != 0;
  std::fclose(file);
  if (failed) error = path + ": read error";
  return !failed;
}

bool writeHostFile(const std::string& path, const void* data, std::size_t size, std::string& error) {
  FILE* file = std::fopen(path.c_str(), "wb");
  if (!file) {
    error = systemError(path);
    return false;
  }
  const bool written = std::fwrite(data, 1, size, file) == size;
  const bool closed = std::fclose(file) == 0;
  if (!written || !closed) error = path + ": write error";
  return written && closed;
}

bool hostFileExists(const std::string& path) {
  struct stat info;
  return stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

bool isDirectory(const std::string& path) {
  struct stat info;
  return stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

bool makeDirectories(const std::string& path, std::string& error) {
  std::string partial;
  for (std::size_t i = 0; i <= path.size(); ++i) {
    if (i == path.size() || path[i] == '/') {
      if (!partial.empty() && mkdir(partial.c_str(), 0777) != 0 && errno != EEXIST) {
        error = systemError(partial);
        return false;
      }
    }
    if (i < path.size()) partial += path[i];
  }
  return true;
}

std::string directoryPart(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

std::string joinPath(const std::string& dir, const std::string& name) {
  if (dir.empty()) return name;
  if (dir.back() == '/') return dir + name;
  return dir + "/" + name;
}

HostFile::~HostFile() {
  if (m_hFile >= 0) close(m_hFile);
}

bool HostFile::open(const std::string& path, std::string& error) {
  m_hFile = ::open(path.c_str(), O_RDONLY);
  struct stat info;
  if (m_hFile < 0 || fstat(m_hFile, &info) != 0) {
    error = systemError(path);
    return false;
  }
  if (S_ISDIR(info.st_mode)) {
    error = path + ": is a folder";
    return false;
  }
  m_nSize = static_cast<std::uint64_t>(info.st_size);
  return true;
}

bool HostFile::readAt(std::uint64_t offset, void* data, std::size_t length) const {
  if (offset > m_nSize || length > m_nSize - offset) return false;
  unsigned char* bytes = static_cast<unsigned char*>(data);
  while (length > 0) {
    const ssize_t n = pread(m_hFile, bytes, length, static_cast<off_t>(offset));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    bytes += n;
    offset += static_cast<std::uint64_t>(n);
    length -= static_cast<std::size_t>(n);
  }
  return true;
}

MappedFile::~MappedFile() {
  if (m_pData) munmap(m_pData, m_nSize);
}

bool MappedFile::open(const std::string& path, std::string& error) {
  const int fd = ::open(path.c_str(), O_RDONLY);
  if (fd < 0) {
    error = systemError(path);
    return false;
  }
  struct stat info;
  if (fstat(fd, &info) != 0) {
    error = systemError(path);
    close(fd);
    return false;
  }
  m_nSize = static_cast<std::size_t>(info.st_size);
  if (m_nSize > 0) {
    void* data = mmap(nullptr, m_nSize, PROT_READ, MAP_PRIVATE, fd, 0);
    if (data == MAP_FAILED) {
      error = systemError(path);
      close(fd);
      m_nSize = 0;
      return false;
    }
    m_pData = static_cast<unsigned char*>(data);
  }
  close(fd);
  return true;
}

TemporaryFolder::~TemporaryFolder() {
  if (m_strPath.empty()) return;
  if (DIR* dir = opendir(m_strPath.c_str())) {
    while (const dirent* entry = readdir(dir)) {
      if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0) {
        unlink((m_strPath + "/" + entry->d_name).c_str());
      }
    }
    closedir(dir);
  }
  rmdir(m_strPath.c_str());
}

bool TemporaryFolder::create(std::string& error) {
  const char* base = std::getenv("TMPDIR");
  std::string pattern = std::string(base && *base ? base : "/tmp") + "/voxapack.XXXXXX";
  std::vector<char> buffer(pattern.begin(), pattern.end());
  buffer.push_back('\0');
  if (!mkdtemp(buffer.data())) {
    error = systemError(pattern);
    return false;
  }
  m_strPath = buffer.data();
  return true;
}

}  // namespace voxapack
