/*
 * Builds small files on disk and checks how the package code detects appended data and reads
 * entries from it. A test composes bytes in memory, either through appendPackage or by hand, and a
 * PackageFile puts them on disk. The detect helper stores that path in a fresh InstallationState
 * and fills it through detectPackageIn, which must run before readPackageEntry can find a name.
 * Outcomes are judged through the state: its entry lists, error text and last error code. The
 * final tests cover loose source files and the choice between sources.
 */
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "catalogue.h"
#include "container.h"
#include "entries.h"
#include "pe_image.h"
#include "platform.h"

namespace {
// Counts up within the process, because two PackageFile objects can be alive in one test and must
// not share a path.
int nextFileNumber() {
  static int created = 0;
  return ++created;
}

// A file made of a fake image and appended bytes, removed when the test ends.
class PackageFile {
 public:
  // The file is closed before the constructor returns, so its bytes are flushed by the time
  // detection opens the path.
  explicit PackageFile(const std::vector<unsigned char>& bytes) {
    m_strPath = testing::TempDir() + "voxa_entries_" + std::to_string(nextFileNumber()) + ".bin";
    std::FILE* file = std::fopen(m_strPath.c_str(), "wb");
    std::fwrite(bytes.data(), 1, bytes.size(), file);
    std::fclose(file);
  }
  // The path is valid only during the object's lifetime, so keep the PackageFile in scope until
  // the last read from it.
  ~PackageFile() { std::remove(m_strPath.c_str()); }
  const std::string& path() const { return m_strPath; }

 private:
  std::string m_strPath;
};

// The 100 bytes fix the offsets used in the hand-made slots: the first appended byte lies at
// offset 100. They form no real executable; the damage test uses pe_image instead.
std::vector<unsigned char> image() { return std::vector<unsigned char>(100, 'M'); }

// The zero fill ends the text inside its fixed-size slot. The text must fit in kSlotSize bytes,
// since the copy does not check it.
std::vector<unsigned char> slot(const std::string& text) {
  std::vector<unsigned char> bytes(kSlotSize, 0);
  std::memcpy(bytes.data(), text.data(), text.size());
  return bytes;
}

// Image, raw entry bytes, hand-made slots and a trailer pointing at them.
std::vector<unsigned char> handMade(const std::string& entries, const std::vector<std::string>& slots,
                                    uint32_t count) {
  std::vector<unsigned char> file = image();
  for (char c : entries) file.push_back(static_cast<unsigned char>(c));
  // The directory starts right behind the entries: with "abc" it is 100 + 3 = 103.
  const uint32_t directory = static_cast<uint32_t>(file.size());
  for (const std::string& text : slots) {
    const std::vector<unsigned char> bytes = slot(text);
    file.insert(file.end(), bytes.begin(), bytes.end());
  }
  unsigned char trailer[kTrailerSize];
  // The count comes from the caller and is not taken from slots.size(), so tests can make the
  // trailer disagree with the directory.
  buildTrailer({directory, count}, trailer);
  file.insert(file.end(), trailer, trailer + kTrailerSize);
  return file;
}

// Drops the result of detectPackageIn and hands back only the state. Tests that must tell a
// damaged file from one without a package call detectPackageIn themselves.
InstallationState detect(const PackageFile& file) {
  InstallationState state;
  std::snprintf(state.m_szModulePath, kPathBufferSize, "%s", file.path().c_str());
  detectPackageIn(state);
  return state;
}

// The size is passed on by reference: kUnknownSize goes in and the entry's real size comes back,
// which then sets the string's length. A null block becomes "<null>", so a failed read differs
// from an empty entry.
std::string read(InstallationState& state, const std::string& name, int32_t size = kUnknownSize) {
  HeapBlock block = readPackageEntry(state, name, size);
  if (!block) return "<null>";
  return std::string(reinterpret_cast<const char*>(block.get()), static_cast<std::size_t>(size));
}

TEST(DetectPackage, WrittenPackageIsFoundAndRead) {
  std::vector<unsigned char> bytes = image();
  const unsigned char info[] = "VOXASETUP,Demo";
  std::string error;
  // The size 14 counts the visible characters of "VOXASETUP,Demo" and leaves out the array's
  // closing NUL.
  ASSERT_TRUE(appendPackage(bytes, {{"instinfo.txt", info, 14}, {"empty.bin", nullptr, 0}}, error));
  PackageFile file(bytes);
  InstallationState state = detect(file);
  EXPECT_EQ(state.m_bPackage, 1);
  ASSERT_EQ(state.m_aEntryName.size(), 2u);
  EXPECT_EQ(state.m_aEntryOffset[0], 100u);
  // The entry was stored as "instinfo.txt", so this read also shows that lookup ignores case.
  EXPECT_EQ(read(state, "INSTINFO.TXT"), "VOXASETUP,Demo");
  int32_t size = kUnknownSize;
  HeapBlock empty = readPackageEntry(state, "empty.bin", size);
  // An empty entry still yields a non-null block; null is kept for failure, and the size tells the
  // caller there is nothing to read.
  EXPECT_TRUE(empty);
  EXPECT_EQ(size, 0);
}

TEST(DetectPackage, NoPackageWithoutTheExactMagic) {
  std::vector<unsigned char> bytes = handMade("abc", {"a,100,3"}, 1);
  bytes.back() = 'X';  // "VOXASETUPDATA" followed by something other than NUL
  PackageFile file(bytes);
  EXPECT_EQ(detect(file).m_bPackage, 0);
  // Three bytes cannot hold a trailer, so detection has to cope with files shorter than
  // kTrailerSize.
  PackageFile tiny(std::vector<unsigned char>{'V', 'O', 'X'});
  EXPECT_EQ(detect(tiny).m_bPackage, 0);
  InstallationState missing;
  std::snprintf(missing.m_szModulePath, kPathBufferSize, "%s", "/nonexistent/voxasetup.exe");
  detectPackageIn(missing);
  EXPECT_EQ(missing.m_bPackage, 0);
}

TEST(DetectPackage, CountZeroIsAPackageWithoutEntries) {
  PackageFile file(handMade("", {}, 0));
  InstallationState state = detect(file);
  EXPECT_EQ(state.m_bPackage, 1);
  EXPECT_TRUE(state.m_aEntryName.empty());
  // A package without entries fails on lookup with the "cannot open" message, which carries the
  // entry's name and not the module path.
  EXPECT_EQ(read(state, "instinfo.txt"), "<null>");
  EXPECT_EQ(state.m_strError, formatMessage(kMsgCannotOpenFile, "instinfo.txt"));
}

TEST(DetectPackage, BadSlotsAreDroppedAndDuplicatesReadTheFirst) {
  // The second slot has no size field and is left out of the lists. "x" and "X" both stay listed,
  // but lookup ignores case and takes the first match, so either name reads offset 100, "AAAA",
  // and never "BBBB" at 104.
  PackageFile file(handMade("AAAABBBB", {"x,100,4", "dropped,100", "X,104,4", "y,104,4"}, 4));
  InstallationState state = detect(file);
  EXPECT_EQ(state.m_aEntryName, (std::vector<std::string>{"x", "X", "y"}));
  EXPECT_EQ(read(state, "x"), "AAAA");
  EXPECT_EQ(read(state, "X"), "AAAA");
  EXPECT_EQ(read(state, "dropped"), "<null>");
  EXPECT_EQ(state.m_strError, formatMessage(kMsgCannotOpenFile, "dropped"));
}

TEST(DetectPackage, HugeCountStopsAtTheEndOfTheFile) {
  // The count is only an upper limit: with 0xFFFFFFFF the loop has to end by running out of file,
  // not by reaching the count or reserving memory for it.
  PackageFile file(handMade("AAAA", {"a,100,4"}, 0xFFFFFFFFu));
  InstallationState state = detect(file);
  EXPECT_EQ(state.m_bPackage, 1);
  // The slot, then the trailer's own 22 bytes are too short for another slot.
  ASSERT_EQ(state.m_aEntryName.size(), 1u);
  EXPECT_EQ(read(state, "a"), "AAAA");
}

TEST(DetectPackage, DirectoryOffsetBeyondTheFileGivesNoEntries) {
  std::vector<unsigned char> bytes = handMade("", {}, 3);
  unsigned char trailer[kTrailerSize];
  buildTrailer({0x7FFFFFF0u, 3}, trailer);
  // Overwrites the trailer in place. The file is 100 + 22 = 122 bytes long, so the directory
  // offset lies far outside it, yet the magic is intact and the file still counts as a package.
  std::memcpy(&bytes[bytes.size() - kTrailerSize], trailer, kTrailerSize);
  PackageFile file(bytes);
  InstallationState state = detect(file);
  EXPECT_EQ(state.m_bPackage, 1);
  EXPECT_TRUE(state.m_aEntryName.empty());
}

// A setup whose end is not a trailer is damaged when it carries bytes after
// its executable image, whatever cut them: it must never pass for a stub.
TEST(DetectPackage, BytesAfterTheImageWithoutATrailerAreADamagedSetup) {
  std::vector<unsigned char> stub = pe_image::image();
  pe_image::addSection(stub);
  std::vector<unsigned char> setup = stub;
  const unsigned char info[] = "VOXASETUP,Demo";
  std::string error;
  ASSERT_TRUE(appendPackage(setup, {{"instinfo.txt", info, 14}, {"filelist.zip", info, 14}}, error));
  // Returns the setup without its last bytes. Cutting one byte spoils only the trailer's end,
  // while cutting the trailer and both slots leaves just the 28 entry bytes behind the image.
  auto cut = [&](std::size_t bytes) { return std::vector<unsigned char>(setup.begin(), setup.end() - bytes); };
  std::vector<unsigned char> padded = stub;
  padded.resize(stub.size() + 8, 0);  // alignment a signer adds
  std::vector<unsigned char> signedStub = padded;
  pe_image::sign(signedStub, false);
  // The linker's layout of the stub: the last section's size unrounded, the file padded to the alignment.
  std::vector<unsigned char> unrounded = stub;
  pe_image::put32(unrounded, pe_image::kOptional + 36, 0x200);
  // In the PE layout these two writes set the file alignment and the raw size in the first section
  // header. The size ends 184 bytes before the end of the file, less than one 0x200 unit, so the
  // tail must pass as padding and not as appended data.
  pe_image::put32(unrounded, pe_image::kOptional + 224 + 16, static_cast<uint32_t>(stub.size() - 0x200 - 184));
  std::vector<unsigned char> unroundedSetup = unrounded;
  ASSERT_TRUE(appendPackage(unroundedSetup, {{"instinfo.txt", info, 14}}, error));
  unroundedSetup.pop_back();
  std::vector<unsigned char> notPe(stub);
  // Breaks the "MZ" signature. Without a readable image there is no end to measure from, so the
  // 100 extra bytes do not make the file a damaged setup.
  notPe[0] = 'X';
  notPe.resize(notPe.size() + 100, 'x');
  const struct {
    const char* what;
    std::vector<unsigned char> bytes;
    PackageDetection expected;
  } cases[] = {
      {"whole setup", setup, PackageDetection::kFound},
      {"cut by one byte", cut(1), PackageDetection::kDamaged},
      {"cut by 100 bytes", cut(100), PackageDetection::kDamaged},
      {"only the entries left", cut(kTrailerSize + 2 * kSlotSize), PackageDetection::kDamaged},
      {"stub", stub, PackageDetection::kNone},
      {"stub with a signer's padding", padded, PackageDetection::kNone},
      {"signed stub", signedStub, PackageDetection::kNone},
      {"stub padded behind an unrounded last section", unrounded, PackageDetection::kNone},
      {"its setup cut by one byte", unroundedSetup, PackageDetection::kDamaged},
      {"not an executable", notPe, PackageDetection::kNone},
  };
  for (const auto& c : cases) {
    PackageFile file(c.bytes);
    InstallationState state;
    std::snprintf(state.m_szModulePath, kPathBufferSize, "%s", file.path().c_str());
    EXPECT_EQ(detectPackageIn(state), c.expected) << c.what;
    // The flag is 1 only for kFound. Damaged and absent packages both leave it 0, so only the
    // return value separates them.
    EXPECT_EQ(state.m_bPackage, c.expected == PackageDetection::kFound ? 1 : 0) << c.what;
  }
}

// One hand-made slot with the size the caller expects and the message number that must result.
struct ReadFailure {
  const char* slot;
  int32_t expected;
  unsigned message;
  // True when the message names the entry, false when it names the module file.
  bool namesEntry;
};

TEST(ReadPackageEntry, FailsCleanly) {
  const ReadFailure cases[] = {
      {"e,100,99", 100, 8, true},            // expected size differs
      {"e,100,4000", kUnknownSize, 13, false},  // runs past the end of the file
      {"e,5000,4", kUnknownSize, 13, false},    // starts past the end
      {"e,-4,4", kUnknownSize, 13, false},      // negative offset
      {"e,100,-1", kUnknownSize, 13, false},    // negative size
      {"e,99999999999,4", kUnknownSize, 13, false},
  };
  for (const ReadFailure& c : cases) {
    PackageFile file(handMade(std::string(99, 'd'), {c.slot}, 1));
    InstallationState state = detect(file);
    // Detection accepts these slots although their ranges are bad; offset and size are checked
    // against the file only when the entry is read.
    ASSERT_EQ(state.m_aEntryName.size(), 1u) << c.slot;
    // Old text is planted so that a failure which leaves the error untouched would be noticed.
    state.m_strError = "earlier";
    int32_t size = c.expected;
    EXPECT_FALSE(readPackageEntry(state, "e", size)) << c.slot;
    EXPECT_EQ(state.m_strError, formatMessage(c.message, c.namesEntry ? "e" : state.m_szModulePath)) << c.slot;
    if (c.message == 13) {
      EXPECT_EQ(state.m_dwLastError, kErrorHandleEof) << c.slot;
    }
  }
}

// The slot says 4 bytes. Asking for 5 reports the size error even though the module path no longer
// exists, so the comparison comes before the open. Asking for 4 gets past it and fails on the open
// with code 2, file not found.
TEST(ReadPackageEntry, SizeMismatchDoesNotOpenTheFile) {
  PackageFile file(handMade("abcd", {"e,100,4"}, 1));
  InstallationState state = detect(file);
  std::snprintf(state.m_szModulePath, kPathBufferSize, "%s", "/nonexistent/gone.exe");
  int32_t size = 5;
  EXPECT_FALSE(readPackageEntry(state, "e", size));
  EXPECT_EQ(state.m_strError, formatMessage(kMsgFileSizeError, "e"));
  size = 4;
  EXPECT_FALSE(readPackageEntry(state, "e", size));
  EXPECT_EQ(state.m_strError, formatMessage(kMsgCannotOpenFile, "/nonexistent/gone.exe"));
  EXPECT_EQ(state.m_dwLastError, 2u);
}

TEST(ReadSourceFile, ReadsAFullPathAndChecksTheSize) {
  PackageFile file(std::vector<unsigned char>{'h', 'i', '!'});
  InstallationState state;
  int32_t size = kUnknownSize;
  // With true as the last argument the name is taken as a full path; with false, as in the next
  // test, it is joined to m_strSourceDir by a backslash.
  HeapBlock block = readSourceFile(state, file.path(), size, true);
  ASSERT_TRUE(block);
  EXPECT_EQ(size, 3);
  EXPECT_EQ(std::memcmp(block.get(), "hi!", 3), 0);
  size = 4;
  EXPECT_FALSE(readSourceFile(state, file.path(), size, true));
  EXPECT_EQ(state.m_strError, formatMessage(kMsgFileSizeError, file.path().c_str()));
}

TEST(ReadSourceFile, MissingFileAndOverlongPath) {
  InstallationState state;
  state.m_strSourceDir = "/nonexistent";
  int32_t size = kUnknownSize;
  EXPECT_FALSE(readSourceFile(state, "instinfo.txt", size, false));
  EXPECT_EQ(state.m_strError, formatMessage(kMsgCannotOpenFile, "/nonexistent\\instinfo.txt"));
  EXPECT_EQ(state.m_dwLastError, 2u);
  // 515 characters, the backslash and the 12 of "instinfo.txt" make 528, too long for a path. This
  // must end in its own error code and not in an attempt to open a shortened name.
  state.m_strSourceDir = std::string(515, 's');
  EXPECT_FALSE(readSourceFile(state, "instinfo.txt", size, false));
  EXPECT_EQ(state.m_dwLastError, kErrorFilenameExcedRange);
  EXPECT_NE(state.m_strError.find("instinfo.txt"), std::string::npos);
}

TEST(EntrySource, UninstallThenPackageThenWeb) {
  InstallationState state;
  EXPECT_EQ(chooseEntrySource(state), EntrySource::kWeb);
  state.m_bPackage = 1;
  EXPECT_EQ(chooseEntrySource(state), EntrySource::kPackage);
  // m_bPackage is still 1 here, which shows that uninstalling takes precedence over an attached
  // package.
  state.m_bUninstall = 1;
  EXPECT_EQ(chooseEntrySource(state), EntrySource::kSourceDirectory);
  EXPECT_EQ(webObjectPath("/setup/demo/", "1-0.zip"), "/setup/demo/1-0.zip");
}
}  // namespace
