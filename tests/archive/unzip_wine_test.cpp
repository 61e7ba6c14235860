// The four operations through the Windows file side, under Wine, on archives made
// by Info-ZIP, Python's zipfile and libzip: read-only targets replaced, missing directories
// created, stored times and attributes on the placed file, a failed CRC leaving the
// previous file (corrupted archives too), UTF-8 names in the ANSI code page, and
// names that would escape.
#include <windows.h>

#include <gtest/gtest.h>

#include <fstream>
#include <set>

#include "corrupted_archives.h"
#include "samples.h"
#include "unzip.h"
#include "wallclock.h"
#include "zip_builder.h"

namespace {
// Converts by way of UTF-16, as Windows has no direct call from UTF-8 to the ANSI code page. The
// length -1 takes the terminating zero along, so both buffers end up terminated. The expected
// names of the samples are made with it.
std::string toAnsi(const std::string& utf8) {
  wchar_t wide[MAX_PATH];
  const int length = MultiByteToWideChar(CP_UTF8, 0, utf8.c_str(), -1, wide, MAX_PATH);
  // A double-byte code page needs up to two bytes for a UTF-16 unit.
  char ansi[MAX_PATH * 2];
  WideCharToMultiByte(CP_ACP, 0, wide, length, ansi, sizeof ansi, nullptr, nullptr);
  return ansi;
}

std::string bare(const std::string& name) { return name.substr(name.rfind('/') + 1); }

std::string sample(const std::string& archive) { return samplePath(archive + ".zip"); }

// Works from the bottom up, because RemoveDirectoryA deletes only empty directories. A path that
// does not exist does no harm: the search fails, the last call fails too and its result is
// ignored. SetUp relies on that.
void removeTree(const std::string& path) {
  WIN32_FIND_DATAA found;
  const HANDLE search = FindFirstFileA((path + "\\*").c_str(), &found);
  if (search != INVALID_HANDLE_VALUE) {
    do {
      const std::string name = found.cFileName;
      if (name == "." || name == "..") continue;
      const std::string child = path + "\\" + name;
      if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
        removeTree(child);
      } else {
        // DeleteFileA refuses a read-only file, and several tests leave such files behind.
        SetFileAttributesA(child.c_str(), FILE_ATTRIBUTE_NORMAL);
        DeleteFileA(child.c_str());
      }
    } while (FindNextFileA(search, &found));
    // An open search handle keeps the directory in use, so it must be closed before the directory
    // is removed.
    FindClose(search);
  }
  RemoveDirectoryA(path.c_str());
}

// Hidden files and subdirectories are listed too, so a hidden leftover cannot go unnoticed. A
// missing directory gives an empty set, the same as an empty one.
std::set<std::string> entries(const std::string& directory) {
  std::set<std::string> names;
  WIN32_FIND_DATAA found;
  const HANDLE search = FindFirstFileA((directory + "\\*").c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) return names;
  do {
    const std::string name = found.cFileName;
    if (name != "." && name != "..") names.insert(name);
  } while (FindNextFileA(search, &found));
  FindClose(search);
  return names;
}

std::string contents(const std::string& file) {
  std::string data;
  EXPECT_TRUE(readWholeFile(file, data)) << file;
  return data;
}

// The time as the stored wall-clock MS-DOS stamp reads it back.
void expectStamp(const FILETIME& time, const SampleItem& want, const char* which) {
  // FileTimeToDosDateTime applies no time zone, so the UTC time of the file is shifted first. The
  // two 32-bit halves are joined for that and split again afterwards.
  const uint64_t wall = utcToWallClock((static_cast<uint64_t>(time.dwHighDateTime) << 32) | time.dwLowDateTime);
  FILETIME local;
  local.dwLowDateTime = static_cast<DWORD>(wall);
  local.dwHighDateTime = static_cast<DWORD>(wall >> 32);
  WORD date = 0, clock = 0;
  ASSERT_TRUE(FileTimeToDosDateTime(&local, &date, &clock));
  EXPECT_EQ(date, want.dosDate) << which;
  EXPECT_EQ(clock, want.dosTime) << which;
}

// Checks size, the three times, attributes and data of one extracted file. An ASSERT in here
// leaves only this helper, and the calling test goes on.
void expectPlacedFile(const std::string& target, const SampleItem& want) {
  const HANDLE file = CreateFileA(target.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(file, INVALID_HANDLE_VALUE) << target;
  FILETIME created, accessed, written;
  LARGE_INTEGER size;
  // The times are taken before contents() reads the file further down, because reading may move
  // the access time.
  ASSERT_TRUE(GetFileTime(file, &created, &accessed, &written));
  ASSERT_TRUE(GetFileSizeEx(file, &size));
  CloseHandle(file);
  EXPECT_EQ(static_cast<std::uint64_t>(size.QuadPart), want.size);
  expectStamp(created, want, "creation");
  expectStamp(accessed, want, "access");
  expectStamp(written, want, "last write");
  const DWORD attributes = GetFileAttributesA(target.c_str());
  // The archive bit is expected on every extracted file, whatever the manifest says. Read-only and
  // hidden must match the manifest in both directions, so a bit too many fails as well.
  EXPECT_TRUE(attributes & FILE_ATTRIBUTE_ARCHIVE);
  EXPECT_EQ((attributes & FILE_ATTRIBUTE_READONLY) != 0, want.readOnly);
  EXPECT_EQ((attributes & FILE_ATTRIBUTE_HIDDEN) != 0, want.hidden);
  if (!want.source.empty()) {
    EXPECT_TRUE(contents(target) == contents(samplePath("src/" + want.source)));
  }
}

// Gives each test its own directory below the Windows temp path, holding the archives the test
// builds and the files it extracts.
class UnzipWineTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char temp[MAX_PATH];
    GetTempPathA(MAX_PATH, temp);
    // Process id and test name together keep tests apart that run at the same time in separate
    // processes.
    m_strRoot = std::string(temp) + "voxa-unzip-" + std::to_string(GetCurrentProcessId()) + "-" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name();
    // Process ids come round again, so a run that was broken off may have left this directory, and
    // CreateDirectoryA would then fail.
    removeTree(m_strRoot);
    ASSERT_TRUE(CreateDirectoryA(m_strRoot.c_str(), nullptr));
  }
  void TearDown() override { removeTree(m_strRoot); }

  std::string path(const std::string& relative) const { return m_strRoot + "\\" + relative; }

  void writeFile(const std::string& file, const std::string& data) {
    // The stream is closed at the end of the statement, so the attributes can be set or the
    // archive opened right after the call.
    std::ofstream(file, std::ios::binary) << data;
  }

  std::string m_strRoot;
};
}  // namespace

TEST_F(UnzipWineTest, FourOperationsPlaceFilesWithStoredTimesAndAttributes) {
  const std::vector<std::string> archives = sampleArchives();
  ASSERT_EQ(archives.size(), 7u) << "fixture archives missing under " << samplePath("");
  for (const std::string& archive : archives) {
    SCOPED_TRACE(archive);
    const std::vector<SampleItem> expected = loadManifest(archive);
    unsigned count = 0;
    ASSERT_EQ(countItems(sample(archive), "*.*", count), kUnzipOk);
    ASSERT_EQ(count, expected.size());
    // Neither this directory nor the two above it exist yet, so the first extraction has to create
    // all three levels.
    const std::string destination = path(archive + "\\missing\\out");
    std::set<std::string> files;
    for (unsigned i = 0; i < count; ++i) {
      const SampleItem& want = expected[i];
      SCOPED_TRACE(want.name);
      UnzipItem item;
      ASSERT_EQ(getItemInformation(sample(archive), i, item), kUnzipOk);
      EXPECT_EQ(item.name, toAnsi(want.name));
      EXPECT_EQ(item.crc, want.crc);
      ASSERT_EQ(extractOneItem(sample(archive), i, destination), kUnzipOk);
      if (want.directory) continue;
      // The directory part is cut off while the name is still UTF-8, where no byte of a multi-byte
      // letter can be mistaken for a slash.
      const std::string name = toAnsi(bare(want.name));
      files.insert(name);
      expectPlacedFile(destination + "\\" + name, want);
    }
    EXPECT_EQ(entries(destination), files) << "directory items or temporary files left behind";
    const std::string named = path(archive + "\\named");
    // The same items once more by pattern. Both ways must give the same set of files with the same
    // times and attributes.
    ASSERT_EQ(extractNamedItems(sample(archive), "*.*", named), kUnzipOk);
    EXPECT_EQ(entries(named), files);
    for (const SampleItem& want : expected) {
      if (!want.directory) expectPlacedFile(named + "\\" + toAnsi(bare(want.name)), want);
    }
  }
}

TEST_F(UnzipWineTest, NamedItemsIntoMissingDirectories) {
  const std::string destination = path("a\\b\\c");
  ASSERT_EQ(extractNamedItems(sample("python-deflated"), "readme.txt locked.txt", destination), kUnzipOk);
  EXPECT_EQ(entries(destination), (std::set<std::string>{"readme.txt", "locked.txt"}));
  EXPECT_TRUE(GetFileAttributesA((destination + "\\locked.txt").c_str()) & FILE_ATTRIBUTE_READONLY);
  // The destination already holds files from the call above. They do not count as matches, only
  // the items of the archive do.
  EXPECT_EQ(extractNamedItems(sample("python-deflated"), "unicows.dll", destination), kUnzipNoMatchingItem);
}

TEST_F(UnzipWineTest, ReplacesReadOnlyFile) {
  const std::string target = path("readme.txt");
  writeFile(target, "old copy");
  ASSERT_TRUE(SetFileAttributesA(target.c_str(), FILE_ATTRIBUTE_READONLY));
  ASSERT_EQ(extractOneItem(sample("infozip"), 0, m_strRoot), kUnzipOk);
  EXPECT_TRUE(contents(target) == contents(samplePath("src/readme.txt")));
  // The read-only bit belonged to the old file and must not pass to the new one, whose item is not
  // read-only.
  EXPECT_FALSE(GetFileAttributesA(target.c_str()) & FILE_ATTRIBUTE_READONLY);
  // A read-only item over a read-only file, twice in a row.
  ASSERT_EQ(extractNamedItems(sample("infozip"), "locked.txt", m_strRoot + "\\"), kUnzipOk);
  // The first call gave the destination with a trailing backslash, this one without. Both must
  // reach the same file, which by now is read-only.
  ASSERT_EQ(extractNamedItems(sample("infozip"), "locked.txt", m_strRoot), kUnzipOk);
  EXPECT_TRUE(GetFileAttributesA(path("locked.txt").c_str()) & FILE_ATTRIBUTE_READONLY);
  // Hidden, read-only and changed in between: still replaced, attributes as stored.
  ASSERT_EQ(extractNamedItems(sample("python-stored"), "dosattr.txt", m_strRoot), kUnzipOk);
  // The system bit is not among the stored attributes, so it shows whether anything of the old
  // file survives the replacement.
  ASSERT_TRUE(SetFileAttributesA(path("dosattr.txt").c_str(), FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM |
                                                                FILE_ATTRIBUTE_READONLY));
  ASSERT_EQ(extractNamedItems(sample("python-deflated"), "dosattr.txt", m_strRoot), kUnzipOk);
  // Compares the whole value and not single bits, so a system bit left over from the old file
  // fails the test.
  EXPECT_EQ(GetFileAttributesA(path("dosattr.txt").c_str()),
            static_cast<DWORD>(FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_ARCHIVE));
}

TEST_F(UnzipWineTest, CrcFailureLeavesThePreviousFile) {
  const std::string target = path("readme.txt");
  writeFile(target, "the good old copy");
  // With the bit set, the test also covers the order of steps: clearing it before the CRC is known
  // would show in the attribute check below.
  ASSERT_TRUE(SetFileAttributesA(target.c_str(), FILE_ATTRIBUTE_READONLY));
  EXPECT_EQ(extractOneItem(sample("crc-broken"), 0, m_strRoot), kUnzipCrcMismatch);
  EXPECT_EQ(contents(target), "the good old copy");
  EXPECT_TRUE(GetFileAttributesA(target.c_str()) & FILE_ATTRIBUTE_READONLY);
  // The archive lies in the samples directory, so the old file is all that may be here, and a
  // temporary file would show.
  EXPECT_EQ(entries(m_strRoot), (std::set<std::string>{"readme.txt"}));
}

TEST_F(UnzipWineTest, Utf8NameWithLettersTheCodePageLacks) {
  // The expected bytes below hold only in code page 1252, so a wrong locale stops the test here
  // with a clear message.
  ASSERT_EQ(GetACP(), 1252u) << "the test's locale sets the Western code page";
  std::vector<BuildItem> items(2);
  items[0].name = "d/\xc3\xa9t\xc3\xa9.txt";               // e-acute t e-acute: in code page 1252
  items[1].name = "d/\xc5\x81\xc3\xb3" "d\xc5\xba.txt";  // L-stroke o-acute d z-acute: two letters missing
  for (BuildItem& item : items) {
    // Bit 11 of the flags marks the name as UTF-8. Without it a reader may take the bytes for an
    // older code page.
    item.flags = 0x800;
    item.data = "accented";
  }
  writeFile(path("utf8.zip"), buildZip(items));
  UnzipItem item;
  ASSERT_EQ(getItemInformation(path("utf8.zip"), 0, item), kUnzipOk);
  EXPECT_EQ(item.name, "d/\xe9t\xe9.txt");
  ASSERT_EQ(getItemInformation(path("utf8.zip"), 1, item), kUnzipOk);
  // The two letters missing from the code page become question marks, while o-acute becomes F3.
  // The literal is split because \xf3d would be read as one longer escape.
  EXPECT_EQ(item.name, "d/?\xf3" "d?.txt") << "no look-alike letters";
  EXPECT_EQ(extractOneItem(path("utf8.zip"), 0, path("out")), kUnzipOk);
  // Windows allows no question mark in a file name, so this item can be listed but not extracted.
  EXPECT_EQ(extractOneItem(path("utf8.zip"), 1, path("out")), kUnzipUnsafeName);
  EXPECT_EQ(entries(path("out")), (std::set<std::string>{"\xe9t\xe9.txt"}));
}

// Registered to run alone in a Chinese locale (code page 936).
TEST_F(UnzipWineTest, DoubleByteNameWithABackslashTrailByte) {
  ASSERT_EQ(GetACP(), 936u) << "the test's locale sets the Chinese code page";
  std::vector<BuildItem> items(1);
  // The second byte, 5C, is also the code of the backslash. Code that looks for separators byte by
  // byte would cut the letter in two and take .txt for the bare name.
  items[0].name = "d/\xe4\xb9\x97.txt";  // U+4E57, 81 5C in code page 936
  items[0].flags = 0x800;
  items[0].data = "double-byte";
  writeFile(path("dbcs.zip"), buildZip(items));
  UnzipItem item;
  ASSERT_EQ(getItemInformation(path("dbcs.zip"), 0, item), kUnzipOk);
  EXPECT_EQ(item.name, "d/\x81\x5c.txt");
  ASSERT_EQ(extractOneItem(path("dbcs.zip"), 0, path("one")), kUnzipOk);
  EXPECT_EQ(entries(path("one")), (std::set<std::string>{"\x81\x5c.txt"}));
  // The pattern has to match the name by whole characters too, and the bare name must come out the
  // same as by index.
  ASSERT_EQ(extractNamedItems(path("dbcs.zip"), "*.txt", path("named")), kUnzipOk);
  EXPECT_EQ(entries(path("named")), (std::set<std::string>{"\x81\x5c.txt"}));
}

TEST_F(UnzipWineTest, CorruptedArchivesFailAndLeaveThePreviousFile) {
  const std::string destination = path("out");
  ASSERT_TRUE(CreateDirectoryA(destination.c_str(), nullptr));
  // The directory and this file serve all the cases, so each failure must leave them as they were
  // for the next one.
  writeFile(destination + "\\file.txt", "the good old copy");
  for (const CorruptedCase& c : corruptedCases()) {
    SCOPED_TRACE(c.what);
    writeFile(path("corrupted.zip"), c.zip);
    // A result other than zero at open takes precedence, as the item is then never read.
    EXPECT_EQ(extractOneItem(path("corrupted.zip"), 0, destination), c.openResult ? c.openResult : c.readResult);
    EXPECT_EQ(contents(destination + "\\file.txt"), "the good old copy");
    EXPECT_EQ(entries(destination), (std::set<std::string>{"file.txt"}));
  }
}

TEST_F(UnzipWineTest, NamesLeavingTheDestinationWriteNothing) {
  // Adds to the parent steps a path from the root of the current drive, a drive path, a stream
  // name and device names. nul.txt is among them because Windows takes NUL for the device even
  // with an extension.
  for (const char* name : {"..\\escaped.txt", "sub\\..\\..\\escaped.txt", "../escaped.txt", "\\escaped.txt",
                           "C:\\escaped.txt", "escaped.txt:stream", "CON", "nul.txt"}) {
    SCOPED_TRACE(name);
    std::vector<BuildItem> items(1);
    items[0].name = name;
    items[0].data = "payload";
    writeFile(path("built.zip"), buildZip(items));
    EXPECT_EQ(extractOneItem(path("built.zip"), 0, path("out\\inner")), kUnzipUnsafeName);
    EXPECT_EQ(extractNamedItems(path("built.zip"), "*.*", path("out\\inner")), kUnzipUnsafeName);
    // The destination does not exist beforehand, so this also shows that a refused name creates no
    // directories.
    EXPECT_EQ(entries(m_strRoot), (std::set<std::string>{"built.zip"}));
  }
}
