// Host side of the file utilities over POSIX, so the installation steps run in
// native tests. Backslashes become slashes; the read-only attribute is the
// owner's missing write permission, and a read-only file cannot be deleted, as
// on Windows; error codes are errno values.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>

#include "files.h"
#include "posix_paths.h"
#include "path_rules.h"
#include "placement.h"

// Seconds between 1601-01-01 (FILETIME) and 1970-01-01 (Unix).
constexpr int64_t kEpochDifference = 11644473600;
// FILETIME counts in units of 100 nanoseconds, hence the factor 100 between ticks and tv_nsec in
// both conversions.
constexpr int64_t kTicksPerSecond = 10000000;

std::string hostPath(const std::string& path) {
  std::string result = path;
  for (char& c : result)
    if (c == '\\') c = '/';
  return result;
}

// The Unix epoch itself becomes 116444736000000000. Nanoseconds below a full tick are dropped, so
// a time read and set again can lose up to 99 ns.
uint64_t fromTimespec(const struct timespec& time) {
  return static_cast<uint64_t>((time.tv_sec + kEpochDifference) * kTicksPerSecond + time.tv_nsec / 100);
}

struct timespec toTimespec(uint64_t value) {
  const int64_t ticks = static_cast<int64_t>(value) - kEpochDifference * kTicksPerSecond;
  int64_t seconds = ticks / kTicksPerSecond;
  int64_t rest = ticks % kTicksPerSecond;
  // Division truncates toward zero, but tv_nsec must not be negative. One tick before 1970 gives
  // seconds 0 and rest -1, which become -1 and 9999999, that is 999999900 ns.
  if (rest < 0) {
    rest += kTicksPerSecond;
    --seconds;
  }
  struct timespec time;
  time.tv_sec = static_cast<time_t>(seconds);
  time.tv_nsec = static_cast<long>(rest * 100);
  return time;
}

namespace {
uint32_t lastError() { return static_cast<uint32_t>(errno); }

constexpr int kNoDescriptor = -1;  // as open() gives it

// An existing regular file, like CreateFile without backup semantics.
int openExisting(const std::string& path, int flags) {
  const int fd = ::open(hostPath(path).c_str(), flags | O_CLOEXEC);
  if (fd < 0) return kNoDescriptor;
  struct stat info;
  if (::fstat(fd, &info) != 0 || S_ISDIR(info.st_mode)) {
    ::close(fd);
    errno = EISDIR;
    return kNoDescriptor;
  }
  return fd;
}

// DeleteFile refuses a read-only file; unlink would not look at it.
bool unlinkWritable(const std::string& path) {
  // Takes a path already in host form. lstat looks at a symbolic link itself, so the permission
  // test covers regular files only and a link is removed without regard to its target.
  struct stat info;
  if (::lstat(path.c_str(), &info) != 0) return false;
  if (S_ISREG(info.st_mode) && !(info.st_mode & S_IWUSR)) {
    errno = EACCES;
    return false;
  }
  return ::unlink(path.c_str()) == 0;
}

// Leaves the text unchanged when there is no slash; "/a" becomes an empty string, which the loop
// in deleteFileAndEmptyParents has to test for.
bool cutAtLastSeparator(std::string& path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return false;
  path.resize(slash);
  return true;
}

// As on Windows: a read-only directory of the tree is made writable so its
// entries, and it, can go; files and links (lstat sees the link, and chmod
// would change what it leads to) keep their modes; ".." is left alone (inside
// the tree it is handled as "." of its own listing).
void clearReadOnly(const std::string& path, const char* name, const struct stat& info) {
  if ((info.st_mode & S_IWUSR) || !S_ISDIR(info.st_mode) || std::string(name) == "..") return;
  ::chmod(path.c_str(), (info.st_mode & 07777) | S_IWUSR);
}
}  // namespace

int deleteFileAndEmptyParents(const std::string& path, const std::string& stopAt) {
  if (!unlinkWritable(hostPath(path))) return kNotRemoved;
  removeEmptyParents(path, stopAt);
  return kRemoved;
}

void removeEmptyParents(const std::string& path, const std::string& stopAt) {
  std::string directory = hostPath(path);
  if (!cutAtLastSeparator(directory)) return;
  while (isInsideFolder(directory, stopAt) && ::rmdir(directory.c_str()) == 0 && cutAtLastSeparator(directory)) {
  }
}

int removeEmptyDirectoryTree(const std::string& directory) {
  const std::string root = hostPath(directory);
  if (DIR* listing = ::opendir(root.c_str())) {
    while (const struct dirent* entry = ::readdir(listing)) {
      const std::string path = root + "/" + entry->d_name;
      struct stat info;
      if (::lstat(path.c_str(), &info) != 0) continue;
      clearReadOnly(path, entry->d_name, info);
      if (S_ISDIR(info.st_mode) && entry->d_name[0] != '.' && removeEmptyDirectoryTree(path) == kNotRemoved) {
        ::closedir(listing);
        return kNotRemoved;
      }
    }
    ::closedir(listing);
  }
  return ::rmdir(root.c_str()) == 0 ? kRemoved : kNotRemoved;
}

bool getFileTime(const std::string& path, uint64_t& lastWrite, uint32_t& error) {
  const int fd = openExisting(path, O_RDONLY);
  if (fd < 0) {
    error = lastError();
    return false;
  }
  struct stat info;
  // The error is taken before the close, which may change errno; on failure `lastWrite` keeps its
  // old value.
  const bool read = ::fstat(fd, &info) == 0;
  if (read)
    lastWrite = fromTimespec(info.st_mtim);
  else
    error = lastError();
  ::close(fd);
  return read;
}

// POSIX has no settable creation time; the last-access time is kept.
bool setFileTime(const std::string& path, uint64_t time, uint32_t& error) {
  const int fd = openExisting(path, O_WRONLY);
  if (fd < 0) {
    error = lastError();
    return false;
  }
  // futimens takes the access time first and the modification time second. UTIME_OMIT makes it
  // ignore the first entry, so the zero seconds are not applied.
  struct timespec times[2];
  times[0].tv_sec = 0;
  times[0].tv_nsec = UTIME_OMIT;
  times[1] = toTimespec(time);
  const bool set = ::futimens(fd, times) == 0;
  if (!set) error = lastError();
  ::close(fd);
  return set;
}

bool readFileInfo(const std::string& path, InstalledFileInfo& info, uint32_t& error) {
  struct stat found;
  if (::stat(hostPath(path).c_str(), &found) != 0) {
    error = lastError();
    return false;
  }
  if (S_ISDIR(found.st_mode)) {
    error = EISDIR;
    return false;
  }
  info.size = static_cast<uint32_t>(found.st_size);
  info.lastWrite = scannedTime(fromTimespec(found.st_mtim), fromTimespec(found.st_atim));
  return true;
}

bool listFolder(const std::string& folder, std::vector<FolderEntry>& entries) {
  entries.clear();
  DIR* listing = ::opendir(hostPath(folder).c_str());
  if (!listing) return false;
  while (const struct dirent* found = ::readdir(listing)) {
    const std::string name = found->d_name;
    struct stat info;
    if (name == "." || name == ".." || ::fstatat(::dirfd(listing), found->d_name, &info, 0) != 0) continue;
    entries.emplace_back();
    FolderEntry& entry = entries.back();
    entry.name = name;
    entry.directory = S_ISDIR(info.st_mode);
    entry.info.size = static_cast<uint32_t>(info.st_size);
    entry.info.lastWrite = scannedTime(fromTimespec(info.st_mtim), fromTimespec(info.st_atim));
  }
  ::closedir(listing);
  return true;
}

void foldNameCase(std::string& name) {
  for (char& c : name)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
}

bool isReparsePoint(const std::string& path) {
  struct stat info;
  return ::lstat(hostPath(path).c_str(), &info) == 0 && S_ISLNK(info.st_mode);
}

bool pathExists(const std::string& path) {
  struct stat info;
  // lstat makes a link with a missing target count as existing, while getAttributes follows the
  // link and fails for it.
  return ::lstat(hostPath(path).c_str(), &info) == 0;
}

bool getAttributes(const std::string& path, uint32_t& attributes) {
  struct stat info;
  if (::stat(hostPath(path).c_str(), &info) != 0) return false;
  attributes = 0;
  if (S_ISDIR(info.st_mode)) attributes |= kAttributeDirectory;
  if (!(info.st_mode & S_IWUSR)) attributes |= kAttributeReadOnly;
  // The normal bit stands alone: a writable directory yields 0x10, not 0x90.
  if (attributes == 0) attributes = kAttributeNormal;
  return true;
}

bool setAttributes(const std::string& path, uint32_t attributes) {
  const std::string target = hostPath(path);
  struct stat info;
  if (::stat(target.c_str(), &info) != 0) return false;
  // Setting read-only drops write permission for everyone, but clearing it gives back the owner's
  // only: 0664 becomes 0444 and then 0644. Other attribute bits have no effect here.
  const mode_t writable = S_IWUSR | S_IWGRP | S_IWOTH;
  mode_t mode = info.st_mode & 07777;
  if (attributes & kAttributeReadOnly)
    mode &= ~writable;
  else
    mode |= S_IWUSR;
  return ::chmod(target.c_str(), mode) == 0;
}

bool makeDirectory(const std::string& path) {
  const std::string target = hostPath(path);
  if (::mkdir(target.c_str(), 0777) == 0) return true;
  struct stat info;
  // EEXIST is also reported when a plain file has the name, so the type decides. errno is tested
  // first because stat may change it.
  return errno == EEXIST && ::stat(target.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

bool removeDirectory(const std::string& path) { return ::rmdir(hostPath(path).c_str()) == 0; }

bool deleteDirectoryTree(const std::string& directory) {
  const std::string top = hostPath(directory);
  if (DIR* listing = ::opendir(top.c_str())) {
    while (const struct dirent* entry = ::readdir(listing)) {
      const std::string name = entry->d_name;
      if (name == "." || name == "..") continue;
      const std::string path = top + "/" + name;
      struct stat info;
      if (::lstat(path.c_str(), &info) != 0) continue;
      if (S_ISDIR(info.st_mode)) {
        deleteDirectoryTree(path);
      } else {
        ::unlink(path.c_str());
      }
    }
    ::closedir(listing);
  }
  return ::rmdir(top.c_str()) == 0;
}

bool deleteFile(const std::string& path) { return unlinkWritable(hostPath(path)); }

bool fileHolds(const std::string& path, const unsigned char* data, std::size_t size) {
  const int fd = ::open(hostPath(path).c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat facts;
  std::size_t at = ::fstat(fd, &facts) == 0 && S_ISREG(facts.st_mode) && std::size_t(facts.st_size) == size ? 0 : size + 1;
  unsigned char piece[4096];
  ssize_t got = 0;
  while (at < size && (got = ::read(fd, piece, sizeof piece)) > 0 && std::size_t(got) <= size - at &&
         std::memcmp(piece, data + at, std::size_t(got)) == 0)
    at += std::size_t(got);
  ::close(fd);
  return at == size;
}

bool writeWholeFile(const std::string& path, const unsigned char* data, std::size_t size, int& stage, uint32_t& error) {
  const std::string target = hostPath(path);
  const int fd = ::open(target.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) {
    stage = kWriteCreate;
    error = lastError();
    return false;
  }
  std::size_t done = 0;
  // Cleared so that a write that returns 0 without setting an error can be told apart below and
  // reported as ENOSPC.
  errno = 0;
  while (done < size) {
    const ssize_t written = ::write(fd, data + done, size - done);
    // An interrupted write is retried, and a short one continues from `done`.
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) break;
    done += static_cast<std::size_t>(written);
  }
  if (done < size) error = errno != 0 ? lastError() : ENOSPC;
  // Some file systems report a failed write only at close, so its result counts too. An earlier
  // write error has been saved by then and is not replaced.
  const bool closed = ::close(fd) == 0;
  if (done == size && closed) return true;
  if (done == size) error = lastError();
  ::unlink(target.c_str());
  stage = kWriteData;
  return false;
}
