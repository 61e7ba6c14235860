// The four operations natively, on archives made by Info-ZIP, Python's zipfile
// and libzip: bare names, stamps and modes, staged replacement, and names that
// would leave the destination.
#include "unzip.h"

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <set>

#include "corrupted_archives.h"
#include "samples.h"
#include "zip_builder.h"

namespace fs = std::filesystem;

namespace {
// These tests run counting, item information and extraction on sample archives and on archives
// built on the spot, then look at the result code and at what is on the disk. Each test works in
// its own temporary directory, m_root, which TearDown removes with everything in it. Listing a
// directory after a call is how the tests notice staged files left behind, files under a wrong
// name and directories that should not have been made. Archives from writeArchive share one file
// name within that directory.
class UnzipTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "voxa-unzip-test-XXXXXX").string();
    ASSERT_NE(mkdtemp(&pattern[0]), nullptr);
    m_root = pattern;
  }
  void TearDown() override { fs::remove_all(m_root); }

  std::string path(const std::string& relative) const { return (m_root / relative).string(); }

  // Each call overwrites built.zip, so a path returned earlier then leads to the newest archive. A
  // test that changes its items must call this again before extracting.
  std::string writeArchive(const std::vector<BuildItem>& items) {
    const std::string file = path("built.zip");
    std::ofstream(file, std::ios::binary) << buildZip(items);
    return file;
  }

  // Lists one level only, subdirectories included. The iterator throws when the directory does not
  // exist, so a caller must know that it does.
  static std::set<std::string> entries(const std::string& directory) {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(directory)) names.insert(entry.path().filename().string());
    return names;
  }

  static std::string contents(const std::string& file) {
    std::string data;
    EXPECT_TRUE(readWholeFile(file, data)) << file;
    return data;
  }

  fs::path m_root;
};

// Unpacks an MS-DOS stamp as local time. The year counts from 1980 and tm_year from 1900, hence
// the 80; seconds are stored halved. Date 0x5821 gives 44, 1 and 1, which is 1 January 2024, and
// time 0x6000 gives 12:00:00.
std::time_t localTime(std::uint16_t dosDate, std::uint16_t dosTime) {
  std::tm t{};
  t.tm_year = 80 + (dosDate >> 9);
  t.tm_mon = (dosDate >> 5 & 15) - 1;
  t.tm_mday = dosDate & 31;
  t.tm_hour = dosTime >> 11;
  t.tm_min = dosTime >> 5 & 63;
  t.tm_sec = (dosTime & 31) * 2;
  // Lets mktime work out whether daylight saving applied on that date; a fixed 0 would put summer
  // stamps an hour off.
  t.tm_isdst = -1;
  return std::mktime(&t);
}

// Without a slash rfind gives npos, and npos + 1 wraps to 0, so the whole name is returned. A name
// ending in a slash gives an empty string, which is why directory items are skipped before this is
// called.
std::string bare(const std::string& name) { return name.substr(name.rfind('/') + 1); }

std::string sample(const std::string& archive) { return samplePath(archive + ".zip"); }
}  // namespace

TEST_F(UnzipTest, FourOperationsOnEveryToolArchive) {
  const std::vector<std::string> archives = sampleArchives();
  // Keeps the loop from passing on a list that is empty or incomplete.
  ASSERT_EQ(archives.size(), 7u);
  for (const std::string& archive : archives) {
    SCOPED_TRACE(archive);
    const std::vector<SampleItem> expected = loadManifest(archive);
    unsigned count = 0;
    ASSERT_EQ(countItems(sample(archive), "*.*", count), kUnzipOk);
    // This has to stop the test on a difference, since the loop below indexes expected by the
    // archive's item numbers.
    ASSERT_EQ(count, expected.size());
    std::set<std::string> files;
    const std::string destination = path(archive + "/out");
    for (unsigned i = 0; i < count; ++i) {
      const SampleItem& want = expected[i];
      SCOPED_TRACE(want.name);
      UnzipItem item;
      ASSERT_EQ(getItemInformation(sample(archive), i, item), kUnzipOk);
      EXPECT_EQ(item.name, want.name);
      EXPECT_EQ(item.size, want.size);
      EXPECT_EQ(item.crc, want.crc);
      EXPECT_EQ(item.directory, want.directory);
      ASSERT_EQ(extractOneItem(sample(archive), i, destination), kUnzipOk);
      // Extracting a directory item succeeds but creates nothing, so its name stays out of files
      // and the final listing would show it if it had been made.
      if (want.directory) continue;
      files.insert(bare(want.name));
      const std::string target = destination + "/" + bare(want.name);
      struct stat info;
      ASSERT_EQ(stat(target.c_str(), &info), 0);
      EXPECT_EQ(static_cast<std::uint64_t>(info.st_size), want.size);
      if (!want.source.empty()) {
        EXPECT_TRUE(contents(target) == contents(samplePath("src/" + want.source)));
      }
      EXPECT_EQ(info.st_mtime, localTime(want.dosDate, want.dosTime));
      // 0200 is the owner's write permission; it must be missing exactly when the manifest marks
      // the item read-only.
      EXPECT_EQ((info.st_mode & 0200) == 0, want.readOnly);
    }
    EXPECT_EQ(entries(destination), files) << "directory items or temporary files left behind";
  }
}

TEST_F(UnzipTest, NamedItemsLandUnderTheirBareNames) {
  ASSERT_EQ(extractNamedItems(sample("infozip"), "readme.txt random.bin", path("two")), kUnzipOk);
  EXPECT_EQ(entries(path("two")), (std::set<std::string>{"readme.txt", "random.bin"}));
  ASSERT_EQ(extractNamedItems(sample("infozip"), "*.*", path("all")), kUnzipOk);
  EXPECT_EQ(entries(path("all")),
            (std::set<std::string>{"readme.txt", "random.bin", "empty.txt", "deep.txt", "locked.txt"}));
  EXPECT_TRUE(contents(path("all/deep.txt")) == contents(samplePath("src/data/sub/deep.txt")));
}

TEST_F(UnzipTest, NameMatchingNothingIsReportedAfterTheOthers) {
  // The unmatched name stands first, so finding readme.txt afterwards proves that the rest of the
  // list is still worked through before the error is returned.
  EXPECT_EQ(extractNamedItems(sample("infozip"), "missing.dll readme.txt", path("out")), kUnzipNoMatchingItem);
  EXPECT_EQ(entries(path("out")), (std::set<std::string>{"readme.txt"}));
  EXPECT_EQ(extractNamedItems(sample("infozip"), "", path("out")), kUnzipNoMatchingItem);
}

TEST_F(UnzipTest, QuotedNameWithBlanks) {
  std::vector<BuildItem> items(2);
  items[0].name = "dir/my file.txt";
  items[0].data = "spaced";
  // This item shows a list wrongly split at the blank: file.txt would then match and land in the
  // destination as well.
  items[1].name = "file.txt";
  items[1].data = "plain";
  const std::string archive = writeArchive(items);
  ASSERT_EQ(extractNamedItems(archive, "\"my file.txt\"", path("out")), kUnzipOk);
  EXPECT_EQ(entries(path("out")), (std::set<std::string>{"my file.txt"}));
  unsigned count = 0;
  ASSERT_EQ(countItems(archive, "file.txt", count), kUnzipOk);
  // The count is 1 because the whole bare name must match; "my file.txt" merely ends in the same
  // letters.
  EXPECT_EQ(count, 1u);
}

TEST_F(UnzipTest, ReplacesReadOnlyFileAndCreatesMissingDirectories) {
  const std::string destination = path("a/b/c");
  fs::create_directories(destination);
  std::ofstream(destination + "/readme.txt") << "old";
  // Mode 0444 takes away the owner's write permission, so extraction must replace the old file
  // despite it.
  chmod((destination + "/readme.txt").c_str(), 0444);
  ASSERT_EQ(extractOneItem(sample("infozip"), 0, destination), kUnzipOk);
  EXPECT_TRUE(contents(destination + "/readme.txt") == contents(samplePath("src/readme.txt")));
  ASSERT_EQ(extractOneItem(sample("infozip"), 0, path("new/deeper/still")), kUnzipOk);
  EXPECT_TRUE(fs::exists(path("new/deeper/still/readme.txt")));
}

TEST_F(UnzipTest, FailedCheckLeavesThePreviousFileAndNoTemporary) {
  const std::string destination = path("out");
  fs::create_directories(destination);
  std::ofstream(destination + "/readme.txt") << "the good old copy";
  EXPECT_EQ(extractOneItem(sample("crc-broken"), 0, destination), kUnzipCrcMismatch);
  EXPECT_EQ(contents(destination + "/readme.txt"), "the good old copy");
  EXPECT_EQ(entries(destination), (std::set<std::string>{"readme.txt"}));
  std::vector<BuildItem> items(1);
  items[0].name = "readme.txt";
  items[0].data = std::string(100000, 'z');
  // One byte less than the 100000 bytes of data. As with the broken checksum, the old file must
  // survive, so it may be replaced only after the item has passed its checks.
  items[0].claimedSize = 99999;
  EXPECT_EQ(extractOneItem(writeArchive(items), 0, destination), kUnzipSizeMismatch);
  EXPECT_EQ(contents(destination + "/readme.txt"), "the good old copy");
  EXPECT_EQ(entries(destination), (std::set<std::string>{"readme.txt"}));
}

// The file list records a size too: an item that passes it is refused before
// anything of it is written, whatever the archive says; within it, the item
// lands under the name the caller gives.
TEST_F(UnzipTest, AnItemPastTheCallersBoundWritesNothing) {
  const std::string destination = path("out");
  fs::create_directories(destination);
  std::ofstream(destination + "/app.dat") << "the good old copy";
  std::vector<BuildItem> items(1);
  items[0].name = "pkg/APP.DAT";
  items[0].data = std::string(1 << 20, 'z');
  const ArchiveLocation archive{writeArchive(items)};
  EXPECT_EQ(extractOneItemAs(archive, 0, destination, "app.dat", 10), kUnzipSizeMismatch);
  // The item has 1048576 bytes and the bound is one less. The destination here does not exist yet,
  // and the listing below shows that a refused item does not create it either.
  EXPECT_EQ(extractOneItemAs(archive, 0, destination + "/new", "app.dat", (1 << 20) - 1), kUnzipSizeMismatch);
  EXPECT_EQ(contents(destination + "/app.dat"), "the good old copy");
  EXPECT_EQ(entries(destination), (std::set<std::string>{"app.dat"}));
  // Its recorded size lies low: the data stops counting right after it.
  items[0].claimedSize = 10;
  EXPECT_EQ(extractOneItemAs(ArchiveLocation{writeArchive(items)}, 0, destination, "app.dat", 10), kUnzipSizeMismatch);
  EXPECT_EQ(entries(destination), (std::set<std::string>{"app.dat"}));

  // With -1 the item extracts whole, so its recorded size no longer contradicts its data. The
  // bound of 1 << 20 equals the item's size, which shows that the bound itself is still allowed.
  items[0].claimedSize = -1;
  EXPECT_EQ(extractOneItemAs(ArchiveLocation{writeArchive(items)}, 0, destination, "app.dat", 1 << 20), kUnzipOk);
  EXPECT_EQ(contents(destination + "/app.dat"), items[0].data);
  EXPECT_EQ(entries(destination), (std::set<std::string>{"app.dat"}));
  // The stored name pkg/APP.DAT is acceptable, so these refusals come from the name the caller
  // passes, which is checked too.
  for (const char* name : {"..", "sub/app.dat", "con", "a:b", ""})
    EXPECT_EQ(extractOneItemAs(ArchiveLocation{writeArchive(items)}, 0, destination, name, 1 << 20), kUnzipUnsafeName)
        << name;
}

TEST_F(UnzipTest, NamesLeavingTheDestinationWriteNothing) {
  for (const char* name : {"../escaped.txt", "sub/../../escaped.txt", "..\\escaped.txt", "/tmp/escaped.txt",
                           "C:/escaped.txt", "escaped.txt:stream", "sub/..", "CON"}) {
    SCOPED_TRACE(name);
    std::vector<BuildItem> items(1);
    items[0].name = name;
    items[0].data = "payload";
    const std::string archive = writeArchive(items);
    EXPECT_EQ(extractOneItem(archive, 0, path("out/inner")), kUnzipUnsafeName);
    EXPECT_EQ(extractNamedItems(archive, "*.*", path("out/inner")), kUnzipUnsafeName);
    // Only the archive is in the root: the name is refused before even the directory out is
    // created.
    EXPECT_EQ(entries(m_root.string()), (std::set<std::string>{"built.zip"}));
  }
}

TEST_F(UnzipTest, ErrorsOfTheArchiveItself) {
  unsigned count = 0;
  UnzipItem item;
  EXPECT_EQ(countItems(path("nothing.zip"), "*.*", count), kUnzipCannotOpenArchive);
  EXPECT_EQ(getItemInformation(samplePath("src"), 0, item), kUnzipCannotOpenArchive);
  EXPECT_EQ(extractOneItem(samplePath("src/readme.txt"), 0, path("out")), kUnzipNotAnArchive);
  // Item numbers start at 0, and 7 lies past the last item of this archive.
  EXPECT_EQ(getItemInformation(sample("infozip"), 7, item), kUnzipNoSuchItem);
  EXPECT_EQ(extractOneItem(sample("infozip"), 7, path("out")), kUnzipNoSuchItem);
  EXPECT_FALSE(fs::exists(path("out")));
}

TEST_F(UnzipTest, CorruptedArchivesFailAndLeaveNothing) {
  for (const CorruptedCase& c : corruptedCases()) {
    SCOPED_TRACE(c.what);
    const std::string archive = path("corrupted.zip");
    std::ofstream(archive, std::ios::binary) << c.zip;
    // A damaged archive that fails to open never gets as far as its item, so the code from open
    // takes precedence over the one from reading.
    const int expected = c.openResult != kUnzipOk ? c.openResult : c.readResult;
    EXPECT_EQ(extractOneItem(archive, 0, path("out")), expected);
    EXPECT_EQ(extractNamedItems(archive, "*.*", path("out")), expected);
    if (fs::exists(path("out"))) {
      EXPECT_TRUE(entries(path("out")).empty());
    }
    // The root holds corrupted.zip, rewritten under the same name for each case, and out once a
    // case has got far enough to create it.
    EXPECT_EQ(entries(m_root.string()).size(), fs::exists(path("out")) ? 2u : 1u);
  }
}

TEST_F(UnzipTest, DateMsDosCannotHoldStillExtracts) {
  std::vector<BuildItem> items(1);
  items[0].name = "undated.txt";
  items[0].data = "no usable date";
  // Zero means month 0 and day 0, which is no date. The item must still extract, and its file
  // keeps a current time instead of a stamp.
  items[0].dosDate = 0;
  const std::time_t before = std::time(nullptr);
  ASSERT_EQ(extractOneItem(writeArchive(items), 0, path("out")), kUnzipOk);
  struct stat info;
  ASSERT_EQ(stat(path("out/undated.txt").c_str(), &info), 0);
  // The second of slack allows for a file system clock that rounds differently from time().
  EXPECT_GE(info.st_mtime, before - 1);
  EXPECT_EQ(contents(path("out/undated.txt")), "no usable date");
}

TEST_F(UnzipTest, ArchiveInsideALargerFileIsReadInPlace) {
  const std::string zip = buildZip({{"pkg/a.txt", "alpha"}, {"pkg/sub/b.txt", "beta"}});
  const std::string file = path("package.bin");
  std::ofstream(file, std::ios::binary) << std::string(1000, 'M') << zip << std::string(64, 'T');
  // The file holds 1000 bytes, the archive and 64 more. From offset 1000 a length of zip.size() +
  // 64 would just reach the end, so the + 65 below is the first that is too long.
  const ArchiveLocation slice{file, 1000, zip.size()};
  unsigned count = 0;
  ASSERT_EQ(countItems(slice, "*.*", count), kUnzipOk);
  EXPECT_EQ(count, 2u);
  UnzipItem item;
  ASSERT_EQ(getItemInformation(slice, 1, item), kUnzipOk);
  EXPECT_EQ(item.name, "pkg/sub/b.txt");
  ASSERT_EQ(extractOneItem(slice, 1, path("out")), kUnzipOk);
  EXPECT_EQ(contents(path("out/b.txt")), "beta");
  // The whole file is no archive: its directory's offsets count from the archive's start.
  EXPECT_EQ(countItems(file, "*.*", count), kUnzipBadCentralDirectory);
  // A slice reaching past the end of the file, or one byte short of the archive.
  EXPECT_EQ(countItems(ArchiveLocation{file, 1000, zip.size() + 65}, "*.*", count), kUnzipCannotOpenArchive);
  // Starting one byte late with the same length, the slice loses the archive's first byte and
  // takes in one T at its end, so the offsets in the directory are off by one.
  EXPECT_EQ(countItems(ArchiveLocation{file, 1001, zip.size()}, "*.*", count), kUnzipBadCentralDirectory);
}
