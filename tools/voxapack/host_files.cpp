/*
 * Wraps the POSIX and stdio calls the tool needs for reading, writing, moving and removing host
 * files. The functions that can fail return false and put a message with the path in front into
 * error; the removal helpers stay silent. Three small classes tie a descriptor, a mapping and a
 * temporary folder to the life of an object, so an early return in a caller still releases them.
 */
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

// Reads errno, so it has to be called before another library call can overwrite the reason.
std::string systemError(const std::string& path) { return path + ": " + std::strerror(errno); }

}  // namespace

bool readHostFile(const std::string& path, std::vector<unsigned char>& bytes, std::string& error) {
  FILE* file = std::fopen(path.c_str(), "rb");
  if (!file) {
    error = systemError(path);
    return false;
  }
  // The old content goes only once the file is open; after a read error bytes holds the part that
  // was read.
  bytes.clear();
  unsigned char buffer[65536];
  std::size_t n = 0;
  while ((n = std::fread(buffer, 1, sizeof buffer, file)) > 0) bytes.insert(bytes.end(), buffer, buffer + n);
  const bool failed = std::ferror(file) != 0;
  // Saved at once because fclose may change errno.
  const int reason = errno;
  std::fclose(file);
  if (failed) error = path + ": cannot be read: " + std::strerror(reason);
  return !failed;
}

bool writeHostFile(const std::string& path, const void* data, std::size_t size, std::string& error) {
  FILE* file = std::fopen(path.c_str(), "wb");
  if (!file) {
    error = path + ": cannot be created: " + std::strerror(errno);
    return false;
  }
  const bool written = std::fwrite(data, 1, size, file) == size;
  const int reason = errno;
  // Buffered data may reach the system only in fclose, so its result counts as much as that of
  // fwrite.
  const bool closed = std::fclose(file) == 0;
  // If the write succeeded, the failure came from fclose and errno is still its reason; otherwise
  // the saved one applies.
  if (!written || !closed) error = path + ": cannot be written: " + std::strerror(written ? errno : reason);
  return written && closed;
}

bool copyHostFile(const std::string& path, std::ostream& out, std::string& error) {
  FILE* file = std::fopen(path.c_str(), "rb");
  if (!file) {
    error = systemError(path);
    return false;
  }
  std::vector<char> buffer(1 << 20);
  std::size_t n = 0;
  while ((n = std::fread(buffer.data(), 1, buffer.size(), file)) > 0 && out.write(buffer.data(), static_cast<std::streamsize>(n))) {
  }
  const bool failed = std::ferror(file) != 0;
  const int reason = errno;
  std::fclose(file);
  if (failed) error = path + ": cannot be read: " + std::strerror(reason);
  // A false result with error unchanged means that out failed, not the file.
  return !failed && static_cast<bool>(out);
}

bool writeHostFileAt(const std::string& path, std::uint64_t offset, const void* data, std::size_t size,
                     std::string& error) {
  const int fd = ::open(path.c_str(), O_WRONLY);
  if (fd < 0) {
    error = path + ": cannot be written: " + std::strerror(errno);
    return false;
  }
  const bool written = pwrite(fd, data, size, static_cast<off_t>(offset)) == static_cast<ssize_t>(size);
  const int reason = errno;
  const bool closed = close(fd) == 0;
  if (!written || !closed) error = path + ": cannot be written: " + std::strerror(written ? errno : reason);
  return written && closed;
}

bool hostFileExists(const std::string& path) {
  struct stat info;
  return stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

bool hostPathExists(const std::string& path) {
  struct stat info;
  return lstat(path.c_str(), &info) == 0;
}

bool isDirectory(const std::string& path) {
  struct stat info;
  return stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

bool makeDirectories(const std::string& path, std::string& error) {
  std::string partial;
  for (std::size_t i = 0; i <= path.size(); ++i) {
    if (i == path.size() || path[i] == '/') {
      // For "/a/b" the empty part before the first slash is skipped, then "/a" and "/a/b" are
      // made. EEXIST is accepted so that folders already there are passed over.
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

void removeTree(const std::string& path) {
  struct stat info;
  // lstat keeps a link to a folder from being followed: the link itself is unlinked and its target
  // stays.
  if (lstat(path.c_str(), &info) != 0) return;
  if (S_ISDIR(info.st_mode)) {
    if (DIR* dir = opendir(path.c_str())) {
      // The names are collected and the stream closed before recursing, so the folder is not
      // changed while it is being read and a deep tree holds no chain of open streams.
      std::vector<std::string> names;
      while (const dirent* entry = readdir(dir)) {
        if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0) names.push_back(entry->d_name);
      }
      closedir(dir);
      for (const std::string& name : names) removeTree(path + "/" + name);
    }
    rmdir(path.c_str());
    return;
  }
  unlink(path.c_str());
}

bool moveFile(const std::string& from, const std::string& to, std::string& error) {
  if (std::rename(from.c_str(), to.c_str()) == 0) return true;
  if (errno != EXDEV) {
    error = to + ": cannot be written: " + std::strerror(errno);
    return false;
  }
  MappedFile source;
  if (!source.open(from, error) || !writeHostFile(to, source.data(), source.size(), error)) return false;
  // The source goes only after the copy was written and closed in full; a failed copy leaves it in
  // place.
  unlink(from.c_str());
  return true;
}

bool isSameFile(const std::string& a, const std::string& b) {
  struct stat first;
  struct stat second;
  // Inode numbers are unique only within one file system, hence the device comparison.
  return stat(a.c_str(), &first) == 0 && stat(b.c_str(), &second) == 0 && first.st_dev == second.st_dev &&
         first.st_ino == second.st_ino;
}

std::string resolvedPath(const std::string& path) {
  std::string head = path.empty() ? "." : path;
  std::string tail;
  while (true) {
    // Parts that do not exist move from head to tail until the rest resolves. With only /tmp
    // present, "/tmp/x/y" gives tail "y", then "x/y", which is joined to the resolved /tmp.
    if (char* real = realpath(head.c_str(), nullptr)) {
      std::string resolved = real;
      std::free(real);
      return tail.empty() ? resolved : joinPath(resolved, tail);
    }
    const std::size_t slash = head.rfind('/');
    if (slash == std::string::npos) {
      // A relative path with no existing part is taken from the current folder: "new/out" ends as
      // tail "new/out" below ".".
      tail = tail.empty() ? head : head + "/" + tail;
      head = ".";
      continue;
    }
    if (slash == 0) return "";
    tail = tail.empty() ? head.substr(slash + 1) : head.substr(slash + 1) + "/" + tail;
    head = head.substr(0, slash);
  }
}

std::string joinPath(const std::string& dir, const std::string& name) {
  if (dir.empty()) return name;
  if (dir.back() == '/') return dir + name;
  return dir + "/" + name;
}

HostFile::~HostFile() {
  // 0 is a valid descriptor, so -1 marks the unopened state.
  if (m_hFile >= 0) close(m_hFile);
}

bool HostFile::open(const std::string& path, std::string& error) {
  m_hFile = ::open(path.c_str(), O_RDONLY);
  struct stat info;
  // When a later check fails, the descriptor stays in m_hFile and the destructor closes it.
  if (m_hFile < 0 || fstat(m_hFile, &info) != 0) {
    error = systemError(path);
    return false;
  }
  // Opening a folder for reading succeeds, so it has to be refused here.
  if (S_ISDIR(info.st_mode)) {
    error = path + ": is a folder";
    return false;
  }
  m_nSize = static_cast<std::uint64_t>(info.st_size);
  return true;
}

bool HostFile::readAt(std::uint64_t offset, void* data, std::size_t length) const {
  // Written as a subtraction so that a huge offset or length cannot wrap. With size 100 and offset
  // 90, a length of 20 exceeds the 10 bytes left.
  if (offset > m_nSize || length > m_nSize - offset) return false;
  unsigned char* bytes = static_cast<unsigned char*>(data);
  while (length > 0) {
    // pread leaves the file position alone, so several readers can share one HostFile.
    const ssize_t n = pread(m_hFile, bytes, length, static_cast<off_t>(offset));
    if (n < 0 && errno == EINTR) continue;
    // Zero here means that the file has become shorter since open() took its size.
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
  // mmap refuses a length of zero, so an empty file opens successfully with data() null and size()
  // 0.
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
  // The mapping stays valid without the descriptor.
  close(fd);
  return true;
}

TemporaryFolder::~TemporaryFolder() {
  if (!m_strPath.empty()) removeTree(m_strPath);
}

bool TemporaryFolder::create(std::string& error) {
  const char* base = std::getenv("TMPDIR");
  std::string pattern = std::string(base && *base ? base : "/tmp") + "/voxapack.XXXXXX";
  std::vector<char> buffer(pattern.begin(), pattern.end());
  // mkdtemp replaces the X characters in place and needs a writable, zero-terminated buffer.
  buffer.push_back('\0');
  if (!mkdtemp(buffer.data())) {
    error = systemError(pattern);
    return false;
  }
  // Set only on success, so the destructor never removes a folder that this object did not make.
  m_strPath = buffer.data();
  return true;
}

}  // namespace voxapack
