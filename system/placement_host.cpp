// Host side of the placement journal's file calls, over POSIX for native
// tests. A backslash separates like a slash; there is no restart to wait for,
// so its requests are refused, and no program holds a file against a rename.
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>

#include "posix_paths.h"
#include "placement_files.h"

std::intptr_t createNewFile(const std::string& path, bool& exists, uint32_t& error) {
  const int fd = ::open(hostPath(path).c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  if (fd >= 0) return fd;
  error = static_cast<uint32_t>(errno);
  exists = errno == EEXIST;
  return kNoOutput;
}

bool writeOutputFile(std::intptr_t file, const void* data, std::size_t length) {
  const char* in = static_cast<const char*>(data);
  while (length > 0) {
    const ssize_t done = ::write(static_cast<int>(file), in, length);
    if (done < 0 && errno == EINTR) continue;
    if (done <= 0) return false;
    in += done;
    length -= static_cast<std::size_t>(done);
  }
  return true;
}

bool stampOutputFile(std::intptr_t file, uint64_t utc) {
  struct timespec times[2];
  if (utc == 0) {
    times[0].tv_sec = 0;
    times[0].tv_nsec = UTIME_NOW;
  } else {
    times[0] = toTimespec(utc);
  }
  times[1] = times[0];
  return ::futimens(static_cast<int>(file), times) == 0;
}

bool closeOutputFile(std::intptr_t file) { return ::close(static_cast<int>(file)) == 0; }

bool renameFile(const std::string& from, const std::string& to, uint32_t& error) {
  if (::renameat2(AT_FDCWD, hostPath(from).c_str(), AT_FDCWD, hostPath(to).c_str(), RENAME_NOREPLACE) == 0) return true;
  error = static_cast<uint32_t>(errno);
  return false;
}

bool isHeldOpen(uint32_t error) { return error == ETXTBSY; }

bool createOneDirectory(const std::string& path, bool& existed) {
  const std::string host = hostPath(path);
  if (::mkdir(host.c_str(), 0755) == 0) return true;
  struct stat info;
  existed = ::stat(host.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
  return false;
}

bool replaceAtRestart(const std::string&, const std::string&) { return false; }

bool deleteAtRestart(const std::string&) { return false; }
