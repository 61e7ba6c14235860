// The placement journal on real directories, natively over the host side and
// under Wine over the Windows side: what a rollback puts back, what a commit
// leaves, and what an interrupted file carries.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#ifdef _WIN32
#include <windows.h>
#else
#include <dirent.h>
#endif

#include "files.h"
#include "placement.h"
#include "scratch_directory.h"

namespace {
constexpr uint64_t kOldTime = 132000000000000000ull;  // 2019
constexpr uint64_t kNewTime = 133000000000000000ull;  // 2022
constexpr uint32_t kPlain = 0x20;                     // the archive attribute alone

class Lines : public PlacementReport {
 public:
  void note(const std::string& line) override { lines.push_back(line); }
  bool has(const std::string& line) const {
    for (const std::string& l : lines)
      if (l == line) return true;
    return false;
  }
  std::vector<std::string> lines;
};

std::string contents(const ScratchDirectory& scratch, const std::string& relative) {
  std::FILE* file = std::fopen(scratch.native(relative).c_str(), "rb");
  if (!file) return "<missing>";
  std::string text;
  char buffer[256];
  for (std::size_t got; (got = std::fread(buffer, 1, sizeof buffer, file)) > 0;) text.append(buffer, got);
  std::fclose(file);
  return text;
}

uint64_t timeOf(const std::string& path) {
  uint64_t time = 0;
  uint32_t error = 0;
  return getFileTime(path, time, error) ? time : 0;
}

// The time the folder's listing gives the file, as the scan reads it:
// readable while the writer holds the file open without sharing, as after a
// crash it would be.
uint64_t listedTime(const std::string& folder, const std::string& name) {
  std::vector<FolderEntry> entries;
  listFolder(folder, entries);
  for (const FolderEntry& entry : entries)
    if (entry.name == name) return entry.info.lastWrite;
  return 0;
}

// The names in a directory, "." and ".." left out.
std::vector<std::string> namesIn(const ScratchDirectory& scratch, const std::string& relative) {
  std::vector<std::string> names;
#ifdef _WIN32
  WIN32_FIND_DATAA entry;
  const HANDLE search = FindFirstFileA((scratch / relative + "\\*").c_str(), &entry);
  if (search == INVALID_HANDLE_VALUE) return names;
  do {
    const std::string name = entry.cFileName;
    if (name != "." && name != "..") names.push_back(name);
  } while (FindNextFileA(search, &entry));
  FindClose(search);
#else
  std::string path = scratch.native(relative);
  std::replace(path.begin(), path.end(), '\\', '/');
  DIR* listing = opendir(path.c_str());
  if (!listing) return names;
  while (const dirent* entry = readdir(listing)) {
    const std::string name = entry->d_name;
    if (name != "." && name != "..") names.push_back(name);
  }
  closedir(listing);
#endif
  std::sort(names.begin(), names.end());
  return names;
}

int place(Placement& placement, const std::string& target, const std::string& data, uint64_t time,
          uint32_t attributes = kPlain) {
  if (!placement.begin(target)) return -100;
  if (!placement.write(data.data(), data.size())) return -101;
  return placement.finish(time, attributes);
}

void makeOld(const ScratchDirectory& scratch, const std::string& relative, const std::string& text) {
  scratch.makeFile(relative, text);
  uint32_t error = 0;
  ASSERT_TRUE(setFileTime(scratch / relative, kOldTime, error));
}
}  // namespace

TEST(Placement, NewFilesAndTheFoldersMadeForThemGoOnRollback) {
  ScratchDirectory scratch;
  scratch.makeDirectories("inst");
  Lines report;
  Placement placement(report);
  ASSERT_TRUE(placement.makeDirectories(scratch / "inst\\a\\b"));
  ASSERT_EQ(place(placement, scratch / "inst\\a\\b\\new.txt", "new data", kNewTime), kPlaceDone);
  // Read-only as stored: the rollback still deletes it.
  ASSERT_EQ(place(placement, scratch / "inst\\ro.txt", "read-only", kNewTime, kPlain | kAttributeReadOnly), kPlaceDone);
  EXPECT_EQ(contents(scratch, "inst/a/b/new.txt"), "new data");
  EXPECT_EQ(timeOf(scratch / "inst\\a\\b\\new.txt"), kNewTime);
  uint32_t attributes = 0;
  ASSERT_TRUE(getAttributes(scratch / "inst\\ro.txt", attributes));
  EXPECT_TRUE(attributes & kAttributeReadOnly);
  EXPECT_EQ(namesIn(scratch, "inst\\a\\b"), std::vector<std::string>{"new.txt"});  // written under its own name

  EXPECT_EQ(placement.rollback(), 0u);
  EXPECT_EQ(namesIn(scratch, "inst"), std::vector<std::string>{});
  EXPECT_TRUE(report.has("Deleted (new in this run): " + scratch / "inst\\a\\b\\new.txt"));
  EXPECT_TRUE(report.has("Rolled back, 0 files put back, 2 new files deleted"));
}

TEST(Placement, AReplacedFileComesBackWithItsBytesAndTime) {
  ScratchDirectory scratch;
  makeOld(scratch, "inst\\app.exe", "old program");
  makeOld(scratch, "inst\\ro.dll", "old library");
  ASSERT_TRUE(setAttributes(scratch / "inst\\ro.dll", kAttributeReadOnly));
  Lines report;
  Placement placement(report);
  ASSERT_EQ(place(placement, scratch / "inst\\app.exe", "new program", kNewTime), kPlaceDone);
  ASSERT_EQ(place(placement, scratch / "inst\\ro.dll", "new library", kNewTime), kPlaceDone);
  EXPECT_EQ(contents(scratch, "inst/app.exe"), "new program");
  EXPECT_EQ(timeOf(scratch / "inst\\app.exe"), kNewTime);
  EXPECT_EQ(contents(scratch, "inst/ro.dll"), "new library");
  EXPECT_EQ(namesIn(scratch, "inst").size(), 4u);  // the two old files kept aside beside them
  EXPECT_TRUE(report.has("Kept aside: " + scratch / "inst\\app.exe"));

  EXPECT_EQ(placement.rollback(), 2u);
  EXPECT_EQ(namesIn(scratch, "inst"), (std::vector<std::string>{"app.exe", "ro.dll"}));
  EXPECT_EQ(contents(scratch, "inst/app.exe"), "old program");
  EXPECT_EQ(timeOf(scratch / "inst\\app.exe"), kOldTime);
  EXPECT_EQ(contents(scratch, "inst/ro.dll"), "old library");
  EXPECT_EQ(timeOf(scratch / "inst\\ro.dll"), kOldTime);
  uint32_t attributes = 0;
  ASSERT_TRUE(getAttributes(scratch / "inst\\ro.dll", attributes));
  EXPECT_TRUE(attributes & kAttributeReadOnly);
  EXPECT_TRUE(report.has("Put back: " + scratch / "inst\\app.exe"));
  EXPECT_TRUE(report.has("Rolled back, 2 files put back, 0 new files deleted"));
}

TEST(Placement, ARemovedFileIsKeptAsideUntilTheRunEnds) {
  ScratchDirectory scratch;
  makeOld(scratch, "inst\\sub\\gone.txt", "removed");
  Lines report;
  Placement placement(report);
  EXPECT_EQ(placement.remove(scratch / "inst\\sub\\gone.txt", scratch.path()), kRemoveDone);
  EXPECT_FALSE(scratch.exists("inst\\sub\\gone.txt"));
  EXPECT_EQ(placement.remove(scratch / "inst\\sub\\missing.txt", scratch.path()), kRemoveFailed);

  EXPECT_EQ(placement.rollback(), 1u);
  EXPECT_EQ(namesIn(scratch, "inst\\sub"), std::vector<std::string>{"gone.txt"});
  EXPECT_EQ(contents(scratch, "inst/sub/gone.txt"), "removed");
  EXPECT_EQ(timeOf(scratch / "inst\\sub\\gone.txt"), kOldTime);
}

TEST(Placement, CommitDeletesTheKeptAsideCopiesAndTheFoldersRemovalsEmptied) {
  ScratchDirectory scratch;
  makeOld(scratch, "inst\\app.exe", "old program");
  ASSERT_TRUE(setAttributes(scratch / "inst\\app.exe", kAttributeReadOnly));
  makeOld(scratch, "inst\\docs\\deep\\old.txt", "dropped");
  ASSERT_TRUE(setAttributes(scratch / "inst\\docs\\deep\\old.txt", kAttributeReadOnly));
  Lines report;
  Placement placement(report);
  ASSERT_EQ(place(placement, scratch / "inst\\app.exe", "new program", kNewTime), kPlaceDone);
  ASSERT_EQ(placement.remove(scratch / "inst\\docs\\deep\\old.txt", scratch / "inst"), kRemoveDone);
  ASSERT_TRUE(placement.makeDirectories(scratch / "inst\\new"));
  ASSERT_EQ(place(placement, scratch / "inst\\new\\n.txt", "n", kNewTime), kPlaceDone);

  EXPECT_FALSE(placement.commit());
  EXPECT_FALSE(placement.changed());
  EXPECT_EQ(namesIn(scratch, "inst"), (std::vector<std::string>{"app.exe", "new"}));
  EXPECT_EQ(contents(scratch, "inst/app.exe"), "new program");
  // Nothing is left to roll back once committed.
  EXPECT_EQ(placement.rollback(), 0u);
  EXPECT_EQ(contents(scratch, "inst/new/n.txt"), "n");
}

TEST(Placement, AFileWithTheMarkerInEitherTimeIsScannedAsUnfinished) {
  struct Case {
    uint64_t lastWrite, lastAccess, scanned;
  } cases[] = {
      {kMarkerTime, kMarkerTime, kMarkerTime},  // Windows: both kept through the writes
      {kNewTime, kMarkerTime, kMarkerTime},     // Wine: the last write moved its time on
      {kMarkerTime, kNewTime, kMarkerTime},     // read since: the last-write time still tells
      {kNewTime, kOldTime, kNewTime},           // no marker: a finished file
  };
  for (const Case& c : cases) EXPECT_EQ(scannedTime(c.lastWrite, c.lastAccess), c.scanned) << c.lastWrite;
}

TEST(Placement, AnInterruptedNewFileNeverCarriesTheStoredTime) {
  ScratchDirectory scratch;
  scratch.makeDirectories("inst");
  Lines report;
  {
    Placement placement(report);
    ASSERT_TRUE(placement.begin(scratch / "inst\\big.bin"));
    ASSERT_TRUE(placement.write("part", 4));
    // Cut short here: the file under its final name is listed with the marker
    // time, though Wine and POSIX give it the time of its last write.
    EXPECT_TRUE(isMarkerTime(listedTime(scratch / "inst", "big.bin")));
    ASSERT_TRUE(placement.write(std::string(70000, 'x').data(), 70000));
    EXPECT_TRUE(isMarkerTime(listedTime(scratch / "inst", "big.bin")));
    placement.abandon();
    EXPECT_FALSE(scratch.exists("inst\\big.bin"));
    // Finished, it is listed with its own time: all its times were set anew.
    ASSERT_EQ(place(placement, scratch / "inst\\big.bin", "whole", kNewTime), kPlaceDone);
    EXPECT_EQ(listedTime(scratch / "inst", "big.bin"), kNewTime);
  }
  // A directory in the file's place is never moved aside.
  scratch.makeDirectories("inst\\dir.txt");
  Placement placement(report);
  EXPECT_FALSE(placement.begin(scratch / "inst\\dir.txt"));
  EXPECT_EQ(namesIn(scratch, "inst"), (std::vector<std::string>{"big.bin", "dir.txt"}));
}
