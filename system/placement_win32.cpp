// Windows side of the placement journal's file calls.
#include <windows.h>

#include "placement_files.h"

namespace {
HANDLE handleOf(std::intptr_t file) { return reinterpret_cast<HANDLE>(file); }
}  // namespace

std::intptr_t createNewFile(const std::string& path, bool& exists, uint32_t& error) {
  const HANDLE file = CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file != INVALID_HANDLE_VALUE) return reinterpret_cast<std::intptr_t>(file);
  error = GetLastError();
  exists = error == ERROR_FILE_EXISTS || error == ERROR_ALREADY_EXISTS;
  return kNoOutput;
}

bool writeOutputFile(std::intptr_t file, const void* data, std::size_t length) {
  const char* in = static_cast<const char*>(data);
  while (length > 0) {
    const DWORD want = length > 0x40000000 ? 0x40000000 : static_cast<DWORD>(length);
    DWORD done = 0;
    if (!WriteFile(handleOf(file), in, want, &done, nullptr) || done == 0) return false;
    in += done;
    length -= done;
  }
  return true;
}

bool stampOutputFile(std::intptr_t file, uint64_t utc) {
  FILETIME time;
  if (utc == 0) {
    GetSystemTimeAsFileTime(&time);
  } else {
    time.dwLowDateTime = static_cast<DWORD>(utc);
    time.dwHighDateTime = static_cast<DWORD>(utc >> 32);
  }
  return SetFileTime(handleOf(file), &time, &time, &time) != FALSE;
}

bool closeOutputFile(std::intptr_t file) { return CloseHandle(handleOf(file)) != FALSE; }

bool renameFile(const std::string& from, const std::string& to, uint32_t& error) {
  if (MoveFileExA(from.c_str(), to.c_str(), 0)) return true;
  error = GetLastError();
  return false;
}

bool isHeldOpen(uint32_t error) {
  return error == ERROR_SHARING_VIOLATION || error == ERROR_ACCESS_DENIED || error == ERROR_LOCK_VIOLATION;
}

bool createOneDirectory(const std::string& path, bool& existed) {
  if (CreateDirectoryA(path.c_str(), nullptr)) return true;
  const DWORD attributes = GetFileAttributesA(path.c_str());
  existed = attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
  return false;
}

bool replaceAtRestart(const std::string& from, const std::string& to) {
  return MoveFileExA(from.c_str(), to.c_str(), MOVEFILE_DELAY_UNTIL_REBOOT | MOVEFILE_REPLACE_EXISTING) != FALSE;
}

bool deleteAtRestart(const std::string& path) {
  return MoveFileExA(path.c_str(), nullptr, MOVEFILE_DELAY_UNTIL_REBOOT) != FALSE;
}
