// What only the Windows side of the file utilities shows: the times a file keeps
// when it is stamped, and the open without sharing that fails on a file in use.
#include <windows.h>

#include <gtest/gtest.h>

#include "files.h"
#include "scratch_directory.h"

namespace {
// FILETIME holds two 32-bit halves. The high one is widened before the shift, as shifting a 32-bit
// value by 32 is undefined.
uint64_t value(const FILETIME& time) { return (static_cast<uint64_t>(time.dwHighDateTime) << 32) | time.dwLowDateTime; }

FILETIME fileTime(uint64_t value) {
  FILETIME time;
  time.dwLowDateTime = static_cast<DWORD>(value);
  time.dwHighDateTime = static_cast<DWORD>(value >> 32);
  return time;
}

// The times come back through references because ASSERT macros need a function returning void. If
// the open fails, they are left unset.
void readTimes(const std::string& path, FILETIME& created, FILETIME& accessed, FILETIME& written) {
  const HANDLE file = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(file, INVALID_HANDLE_VALUE);
  ASSERT_TRUE(GetFileTime(file, &created, &accessed, &written));
  CloseHandle(file);
}
}  // namespace

TEST(FileTimesWindows, SetTimeGivesCreationAndLastWriteTheValueAndKeepsTheAccessTime) {
  ScratchDirectory scratch;
  scratch.makeFile("f.txt");
  // All three times start at this value, so creation and last write can match the stamp only if
  // the call changed them.
  const uint64_t access = 130000000000000000;  // 2012
  const HANDLE file = CreateFileA((scratch / "f.txt").c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(file, INVALID_HANDLE_VALUE);
  const FILETIME all = fileTime(access);
  ASSERT_TRUE(SetFileTime(file, &all, &all, &all));
  // This handle shares nothing, so it has to be closed before setFileTime opens the file.
  CloseHandle(file);

  const uint64_t stamp = 132707070020000000;  // 2021-07-14 10:30:02 UTC
  uint32_t error = 0;
  ASSERT_TRUE(setFileTime(scratch / "f.txt", stamp, error)) << error;
  FILETIME created, accessed, written;
  readTimes(scratch / "f.txt", created, accessed, written);
  EXPECT_EQ(value(created), stamp);
  EXPECT_EQ(value(written), stamp);
  EXPECT_EQ(value(accessed), access);
}

// The open without sharing fails on a file another program holds open; its
// facts are read all the same, by the folder's listing and by readFileInfo,
// which opens nothing.
TEST(FileTimesWindows, AFileHeldOpenAgainstSharingCannotBeOpenedButIsRead) {
  ScratchDirectory scratch;
  scratch.makeFile("held.txt", "abc");
  const HANDLE held = CreateFileA((scratch / "held.txt").c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(held, INVALID_HANDLE_VALUE);
  InstalledFileInfo info;
  uint32_t error = 0;
  ASSERT_TRUE(readFileInfo(scratch / "held.txt", info, error)) << error;
  EXPECT_EQ(info.size, 3u);
  uint64_t time = 0;
  EXPECT_FALSE(getFileTime(scratch / "held.txt", time, error));
  EXPECT_EQ(error, static_cast<uint32_t>(ERROR_SHARING_VIOLATION));
  error = 0;
  EXPECT_FALSE(setFileTime(scratch / "held.txt", 132707070020000000, error));
  EXPECT_EQ(error, static_cast<uint32_t>(ERROR_SHARING_VIOLATION));
  std::vector<FolderEntry> entries;
  ASSERT_TRUE(listFolder(scratch.path(), entries));
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].name, "held.txt");
  EXPECT_EQ(entries[0].info.size, 3u);
  EXPECT_EQ(entries[0].info.lastWrite, info.lastWrite);
  CloseHandle(held);
}
