// The file utilities on real directories: the same cases run natively over the
// host side and under Wine over the Windows side.
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "filelist.h"
#include "files.h"
#include "scratch_directory.h"

namespace {
constexpr uint32_t kNotFound = 2;  // ERROR_FILE_NOT_FOUND and ENOENT alike

// ASSERT_TRUE returns only from the function it stands in and needs that function to be void. A
// failure here is recorded with the path, but the calling test goes on.
void makeReadOnly(const std::string& path) { ASSERT_TRUE(setAttributes(path, kAttributeReadOnly)) << path; }

// Gives the size in decimal, not the contents. The text for a failed read can't equal any number,
// so a missing file shows up as a plain mismatch in the caller's comparison.
std::string readBack(const std::string& path) {
  InstalledFileInfo info;
  uint32_t error = 0;
  if (!readFileInfo(path, info, error)) return "<unreadable>";
  return std::to_string(info.size);
}
}  // namespace

TEST(RemoveEmptyDirectoryTree, RemovesATreeOfEmptyPartlyReadOnlyDirectories) {
  ScratchDirectory scratch;
  scratch.makeDirectories("tree\\a\\b\\c");
  scratch.makeDirectories("tree\\a\\d");
  scratch.makeDirectories("tree\\e");
  // The attributes are set once the whole tree exists, so a read-only directory can't get in the
  // way of creating what lies below it. The root, a middle level and two leaves are covered.
  makeReadOnly(scratch / "tree\\a");
  makeReadOnly(scratch / "tree\\a\\b\\c");
  makeReadOnly(scratch / "tree\\e");
  makeReadOnly(scratch / "tree");

  // 0 means that the given directory itself is gone too, not just what was below it.
  EXPECT_EQ(removeEmptyDirectoryTree(scratch / "tree"), 0);
  EXPECT_FALSE(scratch.exists("tree"));
  // The directory above the given one is empty by now and must still be there: the removal doesn't
  // climb.
  EXPECT_TRUE(pathExists(scratch.path()));
}

TEST(RemoveEmptyDirectoryTree, AFileAnywhereKeepsItsDirectoryAndEveryAncestor) {
  for (const char* file : {"tree\\f.txt", "tree\\a\\f.txt", "tree\\a\\b\\c\\f.txt"}) {
    SCOPED_TRACE(file);
    ScratchDirectory scratch;
    scratch.makeFile(file);
    // Cuts the file name off: "tree\\a\\b\\c\\f.txt" gives "tree\\a\\b\\c", and "tree\\f.txt"
    // gives "tree".
    const std::string directory = std::string(file).substr(0, std::string(file).rfind('\\'));
    // An empty directory inside the file's own directory is visited before its
    // parent gives up, whatever the listing order.
    scratch.makeDirectories(directory + "\\empty\\deeper");

    // -1 says that the root is still there, not that nothing was removed: the empty branch checked
    // below is gone all the same.
    EXPECT_EQ(removeEmptyDirectoryTree(scratch / "tree"), -1);
    EXPECT_TRUE(scratch.exists(file));
    // Climbs from the file's directory to the root of the tree: "tree\\a\\b", then "tree\\a", then
    // "tree". The break has to come before the resize, because with no backslash left rfind gives
    // npos and resize would throw.
    for (std::string up = directory;; up.resize(up.rfind('\\'))) {
      EXPECT_TRUE(scratch.exists(up)) << up;
      if (up.find('\\') == std::string::npos) break;
    }
    EXPECT_FALSE(scratch.exists(directory + "\\empty"));
  }
}

// The files left are not the installation's: not even their attributes change.
TEST(RemoveEmptyDirectoryTree, DeletesNoFileAndLeavesItsReadOnlyAttribute) {
  ScratchDirectory scratch;
  scratch.makeFile("tree\\sub\\kept.txt");
  // The attribute is what this case watches: a walk that cleared it before finding that the file
  // must stay would leave the file in place but changed.
  makeReadOnly(scratch / "tree\\sub\\kept.txt");

  EXPECT_EQ(removeEmptyDirectoryTree(scratch / "tree"), -1);
  uint32_t attributes = 0;
  ASSERT_TRUE(getAttributes(scratch / "tree\\sub\\kept.txt", attributes));
  EXPECT_NE(attributes & kAttributeReadOnly, 0u);
}

#ifndef _WIN32
// A link inside the tree leads out of it: nothing behind it is entered,
// emptied or changed, and the link keeps its directory. (Wine makes links
// only from the Unix side; the end-to-end removal test shows the Windows side.)
TEST(RemoveEmptyDirectoryTree, ALinkIsNotFollowed) {
  ScratchDirectory scratch;
  scratch.makeDirectories("outside\\empty\\deeper");
  scratch.makeFile("outside\\locked.txt");
  // If the walk went through the link, clearing attributes on its way, this file would lose its
  // read-only mark even if it were not deleted.
  makeReadOnly(scratch / "outside\\locked.txt");
  scratch.makeDirectories("tree\\plain");
  ASSERT_EQ(::symlink(scratch.native("outside").c_str(), scratch.native("tree/link").c_str()), 0);
  // The question is about the link itself, not its target: the same directory reached by its own
  // name is no reparse point.
  EXPECT_TRUE(isReparsePoint(scratch / "tree\\link"));
  EXPECT_FALSE(isReparsePoint(scratch / "outside"));

  // The link counts as content, so the root stays and the result is -1, while the empty directory
  // beside it is still removed.
  EXPECT_EQ(removeEmptyDirectoryTree(scratch / "tree"), -1);
  EXPECT_TRUE(scratch.exists("outside\\empty\\deeper"));
  uint32_t attributes = 0;
  ASSERT_TRUE(getAttributes(scratch / "outside\\locked.txt", attributes));
  EXPECT_NE(attributes & kAttributeReadOnly, 0u);
  EXPECT_TRUE(scratch.exists("tree\\link"));
  EXPECT_FALSE(scratch.exists("tree\\plain"));
}
#endif

TEST(RemoveEmptyDirectoryTree, ADotDirectoryIsNotEnteredSoItsParentStays) {
  ScratchDirectory scratch;
  scratch.makeDirectories("tree\\.cache\\empty");
  scratch.makeDirectories("tree\\plain");

  // The directory inside .cache is empty and would go if the walk entered it. Its survival shows
  // that the dot directory was passed over, while its sibling was handled as usual.
  EXPECT_EQ(removeEmptyDirectoryTree(scratch / "tree"), -1);
  EXPECT_TRUE(scratch.exists("tree\\.cache\\empty"));
  EXPECT_FALSE(scratch.exists("tree\\plain"));
}

#ifndef _WIN32
// Wine keeps no read-only attribute on a directory, so only the host shows this.
TEST(RemoveEmptyDirectoryTree, TheDirectoryAboveTheTreeKeepsItsReadOnlyAttribute) {
  ScratchDirectory scratch;
  scratch.makeDirectories("parent\\tree\\sub");
  makeReadOnly(scratch / "parent");
  // The result is left unchecked on purpose of scope: this case is about the attribute of the
  // directory above, whether or not the tree could be removed.
  removeEmptyDirectoryTree(scratch / "parent\\tree");
  uint32_t attributes = 0;
  ASSERT_TRUE(getAttributes(scratch / "parent", attributes));
  EXPECT_NE(attributes & kAttributeReadOnly, 0u);
}
#endif

TEST(RemoveEmptyDirectoryTree, AMissingDirectoryIsNotRemoved) {
  ScratchDirectory scratch;
  // The same -1 as for a tree that had to stay, so the result alone doesn't tell a missing
  // directory from a kept one.
  EXPECT_EQ(removeEmptyDirectoryTree(scratch / "missing"), -1);
}

TEST(DeleteFileAndEmptyParents, RemovesTheEmptiedLowerDirectoriesAndKeepsTheUpperOne) {
  ScratchDirectory scratch;
  scratch.makeFile("upper\\other.txt");
  scratch.makeFile("upper\\a\\b\\file.txt");

  // The stop folder lies above "upper", so it is other.txt that ends the walk here: b and then a
  // are empty and go, upper is not.
  EXPECT_EQ(deleteFileAndEmptyParents(scratch / "upper\\a\\b\\file.txt", scratch.path()), 0);
  EXPECT_FALSE(scratch.exists("upper\\a"));
  EXPECT_TRUE(scratch.exists("upper\\other.txt"));
}

TEST(DeleteFileAndEmptyParents, ADirectoryWithASubdirectoryStays) {
  ScratchDirectory scratch;
  scratch.makeFile("upper\\a\\file.txt");
  scratch.makeDirectories("upper\\a\\sibling");

  // 0 reports that the file was deleted. A parent that stays because it still holds something is
  // no failure.
  EXPECT_EQ(deleteFileAndEmptyParents(scratch / "upper\\a\\file.txt", scratch.path()), 0);
  EXPECT_FALSE(scratch.exists("upper\\a\\file.txt"));
  EXPECT_TRUE(scratch.exists("upper\\a\\sibling"));
}

// The walk stops at the folder it is given, however empty that is.
TEST(DeleteFileAndEmptyParents, TheWalkStopsAtItsFolder) {
  // With "top" the walk removes b and a and stops below top; with "top\\a" it removes b alone.
  // Nothing but the file goes when the stop folder is the file's own directory, is empty, or is
  // not among the file's ancestors, as with "elsewhere".
  const struct {
    const char* stopAt;
    const char* kept;     // the lowest directory left
    const char* removed;  // the highest directory gone
  } cases[] = {
      {"", "top\\a\\b", ""},
      {"top", "top", "top\\a"},
      {"top\\a", "top\\a", "top\\a\\b"},
      {"top\\a\\b", "top\\a\\b", ""},
      {"elsewhere", "top\\a\\b", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.stopAt);
    ScratchDirectory scratch;
    scratch.makeFile("top\\a\\b\\file.txt");
    // An empty stop folder is passed on as an empty string, not joined to the scratch path, which
    // would make it a real folder.
    const std::string stopAt = *c.stopAt ? scratch / c.stopAt : "";
    EXPECT_EQ(deleteFileAndEmptyParents(scratch / "top\\a\\b\\file.txt", stopAt), 0);
    EXPECT_FALSE(scratch.exists("top\\a\\b\\file.txt"));
    EXPECT_TRUE(scratch.exists(c.kept));
    if (*c.removed) EXPECT_FALSE(scratch.exists(c.removed));
    EXPECT_TRUE(pathExists(scratch.path()));
  }
}

TEST(DeleteFileAndEmptyParents, AMissingFileFailsAndItsEmptyDirectoryStays) {
  ScratchDirectory scratch;
  scratch.makeDirectories("upper\\empty");
  // The parent is empty already, but the walk upwards depends on the file having been deleted, so
  // a failed deletion leaves it alone.
  EXPECT_EQ(deleteFileAndEmptyParents(scratch / "upper\\empty\\missing.txt", scratch.path()), -1);
  EXPECT_TRUE(scratch.exists("upper\\empty"));
}

TEST(FileTimes, SetTimeReadsBack) {
  ScratchDirectory scratch;
  scratch.makeFile("f.txt");
  // 2021-07-14 10:30:02 UTC, and one with a 100 ns remainder.
  for (uint64_t time : {uint64_t{132707070020000000}, uint64_t{132707070020000001} + 1234560}) {
    uint32_t error = 0;
    ASSERT_TRUE(setFileTime(scratch / "f.txt", time, error)) << error;
    uint64_t read = 0;
    ASSERT_TRUE(getFileTime(scratch / "f.txt", read, error)) << error;
    // The second value lies 1234561 ticks of 100 ns past a whole second, so storing the time in
    // microseconds or coarser would lose its last tick and fail here.
    EXPECT_EQ(read, time);
    InstalledFileInfo info;
    ASSERT_TRUE(readFileInfo(scratch / "f.txt", info, error));
    EXPECT_EQ(info.lastWrite, time);
  }
}

TEST(FileTimes, AMissingFileGivesTheSystemError) {
  ScratchDirectory scratch;
  uint32_t error = 0;
  uint64_t time = 0;
  EXPECT_FALSE(getFileTime(scratch / "missing.txt", time, error));
  EXPECT_EQ(error, kNotFound);
  // Reset so that the code left by getFileTime can't satisfy the check on setFileTime.
  error = 0;
  EXPECT_FALSE(setFileTime(scratch / "missing.txt", 132707070020000000, error));
  EXPECT_EQ(error, kNotFound);
  // Setting a time must not create the file as a side effect.
  EXPECT_FALSE(scratch.exists("missing.txt"));
}

TEST(ReadFileInfo, GivesSizeAndTimeOrTheSystemError) {
  ScratchDirectory scratch;
  scratch.makeFile("five.txt", "12345");
  scratch.makeFile("empty.txt", "");
  scratch.makeDirectories("folder");
  InstalledFileInfo info;
  uint32_t error = 0;
  ASSERT_TRUE(readFileInfo(scratch / "five.txt", info, error));
  EXPECT_EQ(info.size, 5u);
  EXPECT_NE(info.lastWrite, 0u);
  ASSERT_TRUE(readFileInfo(scratch / "empty.txt", info, error));
  EXPECT_EQ(info.size, 0u);

  EXPECT_FALSE(readFileInfo(scratch / "missing.txt", info, error));
  EXPECT_EQ(error, kNotFound);
  // Without the reset, the code of the missing file would still be there and the nonzero check
  // below would prove nothing.
  error = 0;
  EXPECT_FALSE(readFileInfo(scratch / "folder", info, error));
  EXPECT_NE(error, 0u);
}

// The listing gives each entry's facts as readFileInfo reads the file, in folders
// at any depth; a folder is marked as one; a missing folder, or a file taken for a
// folder, cannot be listed.
TEST(ListFolder, GivesEveryEntryWithTheFactsReadFileInfoReads) {
  ScratchDirectory scratch;
  scratch.makeFile("top.txt", "12345");
  // 70000 doesn't fit in 16 bits: a size cut to them would read 4464.
  scratch.makeFile("a\\b\\deep.bin", std::string(70000, 'x'));
  scratch.makeFile("a\\b\\empty.txt", "");
  // A folder with a file's extension: the directory mark can't be taken from the name.
  scratch.makeDirectories("a\\b\\named.txt");
  uint32_t error = 0;
  // Set after the contents are written, since writing would move the time again.
  ASSERT_TRUE(setFileTime(scratch / "a\\b\\deep.bin", 132707070020000000, error)) << error;
  for (const char* folder : {"", "a\\b"}) {
    SCOPED_TRACE(folder);
    const std::string path = *folder ? scratch / folder : scratch.path();
    std::vector<FolderEntry> entries;
    ASSERT_TRUE(listFolder(path, entries));
    std::map<std::string, FolderEntry> byName;
    for (const FolderEntry& entry : entries) byName[entry.name] = entry;
    // The map keeps one entry per name, so equal counts show that no name was listed twice.
    ASSERT_EQ(byName.size(), entries.size());
    for (const auto& named : byName) {
      SCOPED_TRACE(named.first);
      InstalledFileInfo read;
      if (named.second.directory) {
        // readFileInfo refuses folders, which confirms the mark independently of the listing.
        EXPECT_FALSE(readFileInfo(path + "\\" + named.first, read, error));
        continue;
      }
      ASSERT_TRUE(readFileInfo(path + "\\" + named.first, read, error));
      EXPECT_EQ(named.second.info.size, read.size);
      EXPECT_EQ(named.second.info.lastWrite, read.lastWrite);
    }
    if (*folder) {
      // The exact count also rules out "." and ".." as entries.
      ASSERT_EQ(byName.size(), 3u);
      EXPECT_EQ(byName["deep.bin"].info.size, 70000u);
      EXPECT_EQ(byName["deep.bin"].info.lastWrite, uint64_t{132707070020000000});
      EXPECT_EQ(byName["empty.txt"].info.size, 0u);
      EXPECT_TRUE(byName["named.txt"].directory);
    } else {
      ASSERT_EQ(byName.size(), 2u);
      EXPECT_EQ(byName["top.txt"].info.size, 5u);
      EXPECT_FALSE(byName["top.txt"].directory);
      EXPECT_TRUE(byName["a"].directory);
    }
  }
  // Starts with one element, so finding the vector empty after the failure shows that listFolder
  // cleared it.
  std::vector<FolderEntry> entries(1);
  EXPECT_FALSE(listFolder(scratch / "missing", entries));
  EXPECT_TRUE(entries.empty());
  EXPECT_FALSE(listFolder(scratch / "top.txt", entries));
}

TEST(FoldNameCase, LowersAsciiLettersOnly) {
  std::string name = "Read Me-2.TXT\xC9";
  foldNameCase(name);
  // The byte C9 is a capital letter in some single-byte code pages and must stay as it is, as do
  // the space, the hyphen and the digit.
  EXPECT_EQ(name, "read me-2.txt\xC9");
}

#ifdef _WIN32
// Registered to run alone in a Chinese locale (code page 936), where B0 41 and
// B0 61 are two characters: folding the second byte would make their names one.
TEST(FoldNameCase, DoubleByteCharactersStay) {
  // In a single-byte code page 41 would be a letter of its own and be folded, so the expectations
  // below hold only under 936.
  ASSERT_EQ(GetACP(), 936u) << "the test's locale sets the Chinese code page";
  // The second byte is written as an escape because a plain A after \xB0 would be read as a
  // further hex digit.
  std::string upper = "\xB0\x41.TXT";
  std::string lower = "\xB0\x61.txt";
  foldNameCase(upper);
  foldNameCase(lower);
  EXPECT_EQ(upper, "\xB0\x41.txt");
  EXPECT_EQ(lower, "\xB0\x61.txt");
}
#endif

TEST(WriteWholeFile, ReplacesTheWholeFile) {
  ScratchDirectory scratch;
  scratch.makeFile("f.bin", "a longer first version");
  scratch.makeFile("f.bin", "short");
  // The first version has 22 bytes. Writing over it without truncating would leave that size
  // instead of 5.
  EXPECT_EQ(readBack(scratch / "f.bin"), "5");
}

TEST(WriteWholeFile, AFileThatCannotBeCreatedFailsAtTheFirstStage) {
  ScratchDirectory scratch;
  const unsigned char data[] = {1, 2, 3};
  int stage = 0;
  uint32_t error = 0;
  EXPECT_FALSE(writeWholeFile(scratch / "missing\\f.bin", data, sizeof data, stage, error));
  EXPECT_EQ(stage, kWriteCreate);
  EXPECT_NE(error, 0u);
  // The missing parent directory is not created on the way.
  EXPECT_FALSE(scratch.exists("missing"));
}

TEST(Attributes, ReadOnlyComesAndGoes) {
  ScratchDirectory scratch;
  scratch.makeFile("f.txt");
  uint32_t attributes = 0;
  ASSERT_TRUE(getAttributes(scratch / "f.txt", attributes));
  EXPECT_EQ(attributes & (kAttributeReadOnly | kAttributeDirectory), 0u);
  makeReadOnly(scratch / "f.txt");
  ASSERT_TRUE(getAttributes(scratch / "f.txt", attributes));
  EXPECT_NE(attributes & kAttributeReadOnly, 0u);
  // deleteFile doesn't clear the read-only attribute by itself: the caller has to reset it first,
  // as the next step does.
  EXPECT_FALSE(deleteFile(scratch / "f.txt"));
  EXPECT_TRUE(setAttributes(scratch / "f.txt", kAttributeNormal));
  ASSERT_TRUE(getAttributes(scratch / "f.txt", attributes));
  EXPECT_EQ(attributes & kAttributeReadOnly, 0u);
  EXPECT_TRUE(deleteFile(scratch / "f.txt"));
  EXPECT_FALSE(getAttributes(scratch / "f.txt", attributes));
  EXPECT_FALSE(setAttributes(scratch / "f.txt", kAttributeNormal));

  scratch.makeDirectories("d");
  ASSERT_TRUE(getAttributes(scratch / "d", attributes));
  EXPECT_NE(attributes & kAttributeDirectory, 0u);
}

TEST(Directories, MakeAcceptsAnExistingDirectoryAndRemoveOnlyAnEmptyOne) {
  ScratchDirectory scratch;
  EXPECT_TRUE(makeDirectory(scratch / "d"));
  // A directory that is already there counts as success, but a file of that name doesn't, as the
  // check on d\\f.txt shows.
  EXPECT_TRUE(makeDirectory(scratch / "d"));
  scratch.makeFile("d\\f.txt");
  EXPECT_FALSE(makeDirectory(scratch / "d\\f.txt"));
  // Only the last level is made, so a missing parent is a failure.
  EXPECT_FALSE(makeDirectory(scratch / "missing\\d"));
  EXPECT_FALSE(removeDirectory(scratch / "d"));
  EXPECT_TRUE(deleteFile(scratch / "d\\f.txt"));
  // Deleting a file that is already gone fails, so callers can't treat the call as repeatable.
  EXPECT_FALSE(deleteFile(scratch / "d\\f.txt"));
  EXPECT_TRUE(removeDirectory(scratch / "d"));
  EXPECT_FALSE(pathExists(scratch / "d"));
}
