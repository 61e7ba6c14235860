// Windows side of the file utilities: ANSI calls, handles opened without sharing
// where the installed state is read or stamped.
#include <windows.h>

#include <cstring>
#include <memory>
#include <new>

#include "files.h"
#include "path_rules.h"
#include "placement.h"

namespace {
// The high half is widened before the shift; shifting a 32-bit value by 32 would be undefined.
uint64_t fromFileTime(const FILETIME& time) {
  return (static_cast<uint64_t>(time.dwHighDateTime) << 32) | time.dwLowDateTime;
}

FILETIME toFileTime(uint64_t value) {
  FILETIME time;
  time.dwLowDateTime = static_cast<DWORD>(value);
  time.dwHighDateTime = static_cast<DWORD>(value >> 32);
  return time;
}

// The share mode of 0 makes the open fail while another handle has the file open for reading or
// writing, and keeps others out until this one is closed. Without FILE_FLAG_BACKUP_SEMANTICS a
// directory cannot be opened.
HANDLE openExisting(const std::string& path, DWORD access) {
  return CreateFileA(path.c_str(), access, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
}

// Cuts the text at its last backslash; false when there is none.
bool cutAtLastBackslash(std::string& path) {
  const std::size_t slash = path.rfind('\\');
  if (slash == std::string::npos) return false;
  path.resize(slash);
  return true;
}

bool isLinkEntry(const WIN32_FIND_DATAA& entry) { return (entry.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0; }

// A read-only directory of the tree gets plain attributes so that it can be
// removed. Files keep theirs (they stay anyway), and so do links and what they
// lead to. ".." is skipped: inside the tree it names a directory already
// handled as "." of its own listing, and at the top it would be the untouched parent.
void clearReadOnly(const std::string& path, const WIN32_FIND_DATAA& entry) {
  if (!(entry.dwFileAttributes & FILE_ATTRIBUTE_READONLY) || !(entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY))
    return;
  if (isLinkEntry(entry) || lstrcmpA(entry.cFileName, "..") == 0) return;
  SetFileAttributesA(path.c_str(), FILE_ATTRIBUTE_NORMAL);
}

bool isEnteredDirectory(const WIN32_FIND_DATAA& entry) {
  return (entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) && !isLinkEntry(entry) && entry.cFileName[0] != '.';
}
}  // namespace

int deleteFileAndEmptyParents(const std::string& path, const std::string& stopAt) {
  if (!DeleteFileA(path.c_str())) return kNotRemoved;
  removeEmptyParents(path, stopAt);
  return kRemoved;
}

void removeEmptyParents(const std::string& path, const std::string& stopAt) {
  std::string directory = path;
  if (!cutAtLastBackslash(directory)) return;
  while (isInsideFolder(directory, stopAt) && RemoveDirectoryA(directory.c_str()) && cutAtLastBackslash(directory)) {
  }
}

int removeEmptyDirectoryTree(const std::string& directory) {
  WIN32_FIND_DATAA entry;
  const HANDLE search = FindFirstFileA((directory + "\\*.*").c_str(), &entry);
  if (search != INVALID_HANDLE_VALUE) {
    do {
      const std::string path = directory + "\\" + entry.cFileName;
      clearReadOnly(path, entry);
      if (isEnteredDirectory(entry) && removeEmptyDirectoryTree(path) == kNotRemoved) {
        FindClose(search);
        return kNotRemoved;
      }
    } while (FindNextFileA(search, &entry));
    FindClose(search);
  }
  return RemoveDirectoryA(directory.c_str()) ? kRemoved : kNotRemoved;
}

bool getFileTime(const std::string& path, uint64_t& lastWrite, uint32_t& error) {
  const HANDLE file = openExisting(path, GENERIC_READ);
  if (file == INVALID_HANDLE_VALUE) {
    error = GetLastError();
    return false;
  }
  FILETIME written;
  const bool read = GetFileTime(file, nullptr, nullptr, &written) != FALSE;
  if (read)
    lastWrite = fromFileTime(written);
  else
    error = GetLastError();
  // Comes after GetLastError, since closing the handle may replace the thread's error code.
  CloseHandle(file);
  return read;
}

bool setFileTime(const std::string& path, uint64_t time, uint32_t& error) {
  const HANDLE file = openExisting(path, GENERIC_WRITE);
  if (file == INVALID_HANDLE_VALUE) {
    error = GetLastError();
    return false;
  }
  const FILETIME stamp = toFileTime(time);
  // The parameters are creation, last access and last write; the null pointer leaves the access
  // time as it is.
  const bool set = SetFileTime(file, &stamp, nullptr, &stamp) != FALSE;
  if (!set) error = GetLastError();
  CloseHandle(file);
  return set;
}

bool readFileInfo(const std::string& path, InstalledFileInfo& info, uint32_t& error) {
  WIN32_FILE_ATTRIBUTE_DATA found;
  if (!GetFileAttributesExA(path.c_str(), GetFileExInfoStandard, &found)) {
    error = GetLastError();
    return false;
  }
  if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
    error = ERROR_ACCESS_DENIED;
    return false;
  }
  info.size = found.nFileSizeLow;
  info.lastWrite = scannedTime(fromFileTime(found.ftLastWriteTime), fromFileTime(found.ftLastAccessTime));
  return true;
}

bool listFolder(const std::string& folder, std::vector<FolderEntry>& entries) {
  entries.clear();
  WIN32_FIND_DATAA found;
  const HANDLE search = FindFirstFileA((folder + "\\*").c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) return false;
  do {
    if (lstrcmpA(found.cFileName, ".") == 0 || lstrcmpA(found.cFileName, "..") == 0) continue;
    entries.emplace_back();
    FolderEntry& entry = entries.back();
    entry.name = found.cFileName;
    entry.directory = (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    entry.info.size = found.nFileSizeLow;
    entry.info.lastWrite = scannedTime(fromFileTime(found.ftLastWriteTime), fromFileTime(found.ftLastAccessTime));
  } while (FindNextFileA(search, &found));
  FindClose(search);
  return true;
}

void foldNameCase(std::string& name) {
  for (std::size_t i = 0; i < name.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(name[i]);
    if (IsDBCSLeadByte(c)) {
      ++i;
    } else if (c >= 'A' && c <= 'Z') {
      name[i] = static_cast<char>(c - 'A' + 'a');
    }
  }
}

bool isReparsePoint(const std::string& path) {
  const DWORD found = GetFileAttributesA(path.c_str());
  return found != INVALID_FILE_ATTRIBUTES && (found & FILE_ATTRIBUTE_REPARSE_POINT);
}

bool pathExists(const std::string& path) { return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

bool getAttributes(const std::string& path, uint32_t& attributes) {
  const DWORD found = GetFileAttributesA(path.c_str());
  if (found == INVALID_FILE_ATTRIBUTES) return false;
  // The bits are passed on unfiltered, so callers may see more than the three constants in
  // files.h.
  attributes = found;
  return true;
}

bool setAttributes(const std::string& path, uint32_t attributes) {
  return SetFileAttributesA(path.c_str(), attributes) != FALSE;
}

bool makeDirectory(const std::string& path) {
  if (CreateDirectoryA(path.c_str(), nullptr)) return true;
  const DWORD found = GetFileAttributesA(path.c_str());
  // After a failed creation the path's present state decides: an existing directory counts as
  // success, a file of that name does not.
  return found != INVALID_FILE_ATTRIBUTES && (found & FILE_ATTRIBUTE_DIRECTORY);
}

bool removeDirectory(const std::string& path) { return RemoveDirectoryA(path.c_str()) != FALSE; }

bool deleteDirectoryTree(const std::string& directory) {
  WIN32_FIND_DATAA entry;
  const HANDLE search = FindFirstFileA((directory + "\\*").c_str(), &entry);
  if (search != INVALID_HANDLE_VALUE) {
    do {
      if (lstrcmpA(entry.cFileName, ".") == 0 || lstrcmpA(entry.cFileName, "..") == 0) continue;
      const std::string path = directory + "\\" + entry.cFileName;
      if (entry.dwFileAttributes & FILE_ATTRIBUTE_READONLY) SetFileAttributesA(path.c_str(), FILE_ATTRIBUTE_NORMAL);
      if (!(entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) {
        DeleteFileA(path.c_str());
      } else if (entry.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) {
        RemoveDirectoryA(path.c_str());
      } else {
        deleteDirectoryTree(path);
      }
    } while (FindNextFileA(search, &entry));
    FindClose(search);
  }
  return RemoveDirectoryA(directory.c_str()) != FALSE;
}

bool deleteFile(const std::string& path) { return DeleteFileA(path.c_str()) != FALSE; }

bool fileHolds(const std::string& path, const unsigned char* data, std::size_t size) {
  const HANDLE file =
      CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  // One read: each read is a call into the system.
  const std::unique_ptr<unsigned char[]> bytes(new (std::nothrow) unsigned char[size + 1]);
  DWORD high = 0, got = 0;
  const bool same = bytes && GetFileSize(file, &high) == size && high == 0 &&
                    ReadFile(file, bytes.get(), static_cast<DWORD>(size), &got, nullptr) && got == size &&
                    std::memcmp(bytes.get(), data, size) == 0;
  CloseHandle(file);
  return same;
}

bool writeWholeFile(const std::string& path, const unsigned char* data, std::size_t size, int& stage, uint32_t& error) {
  // CREATE_ALWAYS empties an existing file at once, so its old content is lost even if the write
  // then fails.
  const HANDLE file =
      CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    stage = kWriteCreate;
    error = GetLastError();
    return false;
  }
  DWORD written = 0;
  bool complete = false;
  // WriteFile takes a 32-bit length; without this test the cast would cut a larger size and write
  // only part of the data. An empty buffer passes and leaves an empty file.
  if (size > MAXDWORD)
    error = ERROR_FILE_TOO_LARGE;
  else if (!WriteFile(file, data, static_cast<DWORD>(size), &written, nullptr))
    error = GetLastError();
  else if (written != size)
    error = ERROR_HANDLE_DISK_FULL;
  else
    complete = true;
  // Has to precede the deletion: the handle was opened without sharing, so DeleteFileA would fail
  // while it is open. `error` was already set above and is not affected by either call.
  CloseHandle(file);
  if (complete) return true;
  DeleteFileA(path.c_str());
  stage = kWriteData;
  return false;
}
