// The rule behind "Up to date": every file of the example package, extracted by
// the archive service under Wine, carries a last-write time that, turned into
// local time the way the installed-state scan does, equals the file list's
// recorded time exactly. Run in a time zone away from UTC.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "fields.h"
#include "filelist.h"
#include "item_choice.h"
#include "unzip.h"

namespace {

// Wine maps drive Z: to the Unix root, so a root of /opt/example and the name filelist.txt give
// Z:\opt\example\filelist.txt.
std::string packagePath(const std::string& name) {
  const char* root = std::getenv("VOXA_EXAMPLE_PACKAGE");
  std::string path = std::string(root ? root : "") + "/" + name;
  for (char& c : path) {
    if (c == '/') c = '\\';
  }
  return "Z:" + path;
}

std::vector<std::string> fileLines() {
  std::vector<std::string> lines;
  std::ifstream in(packagePath("filelist.txt"), std::ios::binary);
  for (std::string line; std::getline(in, line);) {
    // Blank lines and those starting with # or $ are not file records. getline strips the newline,
    // so it is put back to keep the record as it stands in the list.
    if (!line.empty() && line[0] != '#' && line[0] != '$') lines.push_back(line + "\n");
  }
  return lines;
}

std::vector<std::string> itemNames(const std::string& archive) {
  unsigned count = 0;
  std::vector<std::string> names;
  if (countItems(archive, "*.*", count) != kUnzipOk) return names;
  for (unsigned k = 0; k < count; ++k) {
    UnzipItem item;
    getItemInformation(archive, k, item);
    for (char& c : item.name) {
      if (c == '/') c = '\\';
    }
    // Every item is added, in archive order, because the caller uses a position in this list as
    // the item number to extract.
    names.push_back(item.name);
  }
  return names;
}

// Returns 0 when the file cannot be opened or its time cannot be read or converted, which then
// fails the comparison with the recorded time.
uint64_t localLastWriteTime(const std::string& path) {
  HANDLE file = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  if (file == INVALID_HANDLE_VALUE) return 0;
  FILETIME written;
  FILETIME local;
  // FileTimeToLocalFileTime applies the offset in force today, not the one of the file's date.
  const bool ok = GetFileTime(file, nullptr, nullptr, &written) && FileTimeToLocalFileTime(&written, &local);
  CloseHandle(file);
  // The high half is widened before the shift, since shifting a 32-bit value by 32 is undefined.
  return ok ? (uint64_t(local.dwHighDateTime) << 32) | local.dwLowDateTime : 0;
}

TEST(RecordedTime, EqualsTheExtractedCopysLocalTime) {
  TIME_ZONE_INFORMATION zone;
  GetTimeZoneInformation(&zone);
  // Bias is UTC minus local time in minutes, for example -60 one hour east of UTC. At 0 a missing
  // conversion would go unnoticed.
  EXPECT_NE(zone.Bias, 0) << "the test means nothing in UTC";
  char temp[MAX_PATH];
  GetTempPathA(MAX_PATH, temp);
  const std::vector<std::string> lines = fileLines();
  // Also catches a list that could not be opened: it yields no lines, and the loop below would
  // pass without checking anything.
  ASSERT_EQ(lines.size(), 10u);
  unsigned serial = 0;
  for (const std::string& line : lines) {
    int missing = 0;
    // Feature 2 with archive 1 names the package file 2-1.zip.
    const std::string archive =
        packagePath(std::to_string(readDecimal(field(line, FileRecord::kFeature, missing))) + "-" +
                    std::to_string(readDecimal(field(line, FileRecord::kArchive, missing))) + ".zip");
    const std::string fileName = field(line, FileRecord::kFileName, missing);
    const int chosen = matchItem(itemPathOf(field(line, FileRecord::kDirectory, missing), fileName), itemNames(archive));
    ASSERT_GE(chosen, 0) << line;
    // A folder per file: language variants share their names.
    const std::string destination = std::string(temp) + "voxa_recorded_time\\" + std::to_string(serial++);
    ASSERT_EQ(extractOneItem(archive, static_cast<unsigned>(chosen), destination), kUnzipOk) << line;
    const uint64_t recorded =
        composeTime(field(line, FileRecord::kTimeLow, missing), field(line, FileRecord::kTimeHigh, missing));
    // Checked once, after all the field reads of this line have had the chance to change it.
    ASSERT_EQ(missing, 0);
    EXPECT_EQ(localLastWriteTime(destination + "\\" + fileName), recorded) << line;
    // RemoveDirectory works only on an empty folder, so the file goes first, then its folder, and
    // the common parent after the loop.
    DeleteFileA((destination + "\\" + fileName).c_str());
    RemoveDirectoryA(destination.c_str());
  }
  RemoveDirectoryA((std::string(temp) + "voxa_recorded_time").c_str());
}

}  // namespace
