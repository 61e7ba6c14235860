// The package readers on Windows: packages appended to real executables,
// source-directory reads with the system's error codes, the Program Files
// values and the system profile on the Windows versions Wine can pretend to be.
#include <windows.h>
#include <shlobj.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "catalogue.h"
#include "container.h"
#include "entries.h"
#include "filelist.h"
#include "pathmacros.h"
#include "platform.h"
#include "systemprofile.h"

namespace {
// With a null module handle Windows gives the path of the running executable, so in a child
// process this is the path of the copy.
std::string ownPath() {
  char path[MAX_PATH];
  GetModuleFileNameA(nullptr, path, MAX_PATH);
  return path;
}

// A file that cannot be opened gives an empty vector, the same as an empty file.
std::vector<unsigned char> readAll(const std::string& path) {
  std::vector<unsigned char> bytes;
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (!file) return bytes;
  unsigned char chunk[65536];
  for (size_t n; (n = std::fread(chunk, 1, sizeof chunk, file)) > 0;) bytes.insert(bytes.end(), chunk, chunk + n);
  std::fclose(file);
  return bytes;
}

// Binary mode keeps every byte in place, which the absolute offsets in the slots depend on. The
// function returns void because ASSERT_NE needs that; a failed assertion leaves only this helper,
// and the calling test goes on.
void writeAll(const std::string& path, const std::vector<unsigned char>& bytes) {
  std::FILE* file = std::fopen(path.c_str(), "wb");
  ASSERT_NE(file, nullptr) << path;
  std::fwrite(bytes.data(), 1, bytes.size(), file);
  std::fclose(file);
}

// Together with the process id this keeps directory names apart, both between tests of one run and
// between parent and child processes.
int nextScratchNumber() {
  static int created = 0;
  return ++created;
}

// A directory of its own under the temporary directory, removed with its files.
class ScratchDir {
 public:
  ScratchDir() {
    char temp[MAX_PATH];
    GetTempPathA(MAX_PATH, temp);
    // GetTempPathA ends its result with a backslash, so none is added here.
    m_strPath = std::string(temp) + "voxa_pkg_" + std::to_string(GetCurrentProcessId()) + "_" +
            std::to_string(nextScratchNumber());
    CreateDirectoryA(m_strPath.c_str(), nullptr);
  }
  // Windows removes only empty directories, so a file not named through file() would keep the
  // directory in place.
  ~ScratchDir() {
    for (const std::string& file : m_aFiles) DeleteFileA(file.c_str());
    RemoveDirectoryA(m_strPath.c_str());
  }
  // Records the path for deletion before anything is written there. It returns a copy, because a
  // later call may move the strings inside the vector.
  std::string file(const std::string& name) {
    m_aFiles.push_back(m_strPath + "\\" + name);
    return m_aFiles.back();
  }
  const std::string& path() const { return m_strPath; }

 private:
  std::string m_strPath;
  std::vector<std::string> m_aFiles;
};

// The text is copied with its NUL and the rest of the slot keeps the padding byte. The text must
// be shorter than kSlotSize, as the copy does not check its length.
std::vector<unsigned char> slotOf(const std::string& text, unsigned char padding) {
  std::vector<unsigned char> slot(kSlotSize, padding);
  std::memcpy(slot.data(), text.c_str(), text.size() + 1);
  return slot;
}

// This test program as the image, then the entry bytes, hand-written slots
// (offsets relative to the end of the image) and a trailer.
std::vector<unsigned char> executableWith(const std::string& entries, const std::vector<std::string>& slots,
                                          unsigned char slotPadding = 0) {
  std::vector<unsigned char> file = readAll(ownPath());
  // Slots hold offsets from the start of the file, so the image size is added to each relative
  // one.
  const size_t image = file.size();
  file.insert(file.end(), entries.begin(), entries.end());
  // The directory starts right behind the entry bytes, so its offset must be taken before the
  // slots are appended.
  const uint32_t directory = static_cast<uint32_t>(file.size());
  for (std::string text : slots) {
    // "@" marks a relative offset. For an image of 500000 bytes "DUP.TXT,@5,6" becomes
    // "DUP.TXT,500005,6". A slot such as "half,@0", with no comma after the offset, simply ends
    // there.
    const size_t at = text.find("@");
    if (at != std::string::npos) {
      const size_t end = text.find(',', at);
      const unsigned long relative = std::strtoul(text.c_str() + at + 1, nullptr, 10);
      text = text.substr(0, at) + std::to_string(image + relative) +
             (end == std::string::npos ? std::string() : text.substr(end));
    }
    const std::vector<unsigned char> slot = slotOf(text, slotPadding);
    file.insert(file.end(), slot.begin(), slot.end());
  }
  unsigned char trailer[kTrailerSize];
  buildTrailer({directory, static_cast<uint32_t>(slots.size())}, trailer);
  file.insert(file.end(), trailer, trailer + kTrailerSize);
  return file;
}

// Sets the module path by hand, so that detection looks into a file other than the running
// program.
InstallationState detectIn(const std::string& path) {
  InstallationState state;
  std::snprintf(state.m_szModulePath, kPathBufferSize, "%s", path.c_str());
  detectPackageIn(state);
  return state;
}

// The size goes in as the caller's expectation and comes back as the entry's length, which then
// bounds the string. "<null>" tells a failed read from an entry of no bytes.
std::string entryText(InstallationState& state, const std::string& name, int32_t size = kUnknownSize) {
  HeapBlock block = readPackageEntry(state, name, size);
  if (!block) return "<null>";
  return std::string(reinterpret_cast<const char*>(block.get()), static_cast<size_t>(size));
}

TEST(PackageOnExecutable, WrittenPackageIsFoundAndEveryEntryRead) {
  ScratchDir dir;
  const std::string exe = dir.file("setup.exe");
  std::vector<unsigned char> bytes = readAll(ownPath());
  const size_t image = bytes.size();
  const std::string info = "VOXASETUP,Demo,1.0,Acme,<ProgramFiles>\\Demo,3,,,0\n";
  // Not a real archive: an entry is read back as plain bytes, whatever its name promises.
  const std::vector<unsigned char> zip(70000, 0x5A);
  std::string error;
  ASSERT_TRUE(appendPackage(bytes,
                            {{"instinfo.txt", reinterpret_cast<const unsigned char*>(info.data()), info.size()},
                             {"filelist.zip", zip.data(), zip.size()}},
                            error));
  writeAll(exe, bytes);
  InstallationState state = detectIn(exe);
  ASSERT_EQ(state.m_bPackage, 1);
  ASSERT_EQ(state.m_aEntryOffset.size(), 2u);
  EXPECT_EQ(state.m_aEntryOffset[0], image);  // the uninstaller copy relies on it
  // Entry names are found without regard to case.
  EXPECT_EQ(entryText(state, "InstInfo.TXT"), info);
  // A size known beforehand is accepted when it equals the one in the slot; EntryErrors shows the
  // mismatch.
  int32_t size = 70000;
  HeapBlock block = readPackageEntry(state, "filelist.zip", size);
  ASSERT_TRUE(block);
  EXPECT_EQ(std::memcmp(block.get(), zip.data(), zip.size()), 0);
}

TEST(PackageOnExecutable, ProgramWithoutPackageRunsAndHasNone) {
  InstallationState state;
  // Unlike detectIn, this call finds the path of the running program itself and stores it in
  // m_szModulePath.
  detectPackage(state);
  EXPECT_EQ(state.m_bPackage, 0);
  EXPECT_STREQ(state.m_szModulePath, ownPath().c_str());
}

TEST(PackageOnExecutable, ForeignTrailerIsNoPackage) {
  ScratchDir dir;
  const std::string exe = dir.file("foreign.exe");
  std::vector<unsigned char> bytes = executableWith("abc", {"a,@0,3"});
  // Slot and directory are well formed, so this one byte alone decides that there is no package.
  bytes.back() = '2';  // "VOXASETUPDATA2"
  writeAll(exe, bytes);
  EXPECT_EQ(detectIn(exe).m_bPackage, 0);
  // An open handle would keep the file from being deleted.
  EXPECT_TRUE(DeleteFileA(exe.c_str())) << "detection left the file open";
}

TEST(PackageOnExecutable, CountZeroStaysInPackageMode) {
  ScratchDir dir;
  const std::string exe = dir.file("empty.exe");
  // The trailer is valid but counts no slots. The package stays the chosen source, and each entry
  // is then reported as one that cannot be opened.
  writeAll(exe, executableWith("", {}));
  InstallationState state = detectIn(exe);
  EXPECT_EQ(state.m_bPackage, 1);
  EXPECT_EQ(chooseEntrySource(state), EntrySource::kPackage);
  EXPECT_EQ(entryText(state, "instinfo.txt"), "<null>");
  EXPECT_EQ(state.m_strError, formatMessage(kMsgCannotOpenFile, "instinfo.txt"));
}

TEST(PackageOnExecutable, DroppedSlotDuplicatesAndJunkAfterTheNul) {
  ScratchDir dir;
  const std::string exe = dir.file("slots.exe");
  // Junk (0xEE) fills every slot after its NUL.
  writeAll(exe, executableWith("firstsecond", {"half,@0", "dup.txt,@0,5", "DUP.TXT,@5,6", "ok,@5,6"}, 0xEE));
  InstallationState state = detectIn(exe);
  ASSERT_EQ(state.m_bPackage, 1);
  // Slot order and the spelling of each name are kept, and a name differing only in case is not
  // merged. "half" has no size field and is dropped.
  EXPECT_EQ(state.m_aEntryName, (std::vector<std::string>{"dup.txt", "DUP.TXT", "ok"}));
  // Both duplicates match this spelling, and the earlier slot wins: 5 bytes at offset 0 give
  // "first", not the 6 bytes at offset 5.
  EXPECT_EQ(entryText(state, "Dup.Txt"), "first");
  EXPECT_EQ(entryText(state, "ok"), "second");
  // A dropped slot leaves no trace, so asking for it fails just like asking for a name that was
  // never there.
  EXPECT_EQ(entryText(state, "half"), "<null>");
  EXPECT_EQ(state.m_strError, formatMessage(kMsgCannotOpenFile, "half"));
}

TEST(PackageOnExecutable, EntryErrors) {
  ScratchDir dir;
  const std::string exe = dir.file("errors.exe");
  // Only 10 bytes stand behind these entries, but detection still keeps all three slots; the sizes
  // matter when an entry is read. 2147483000 lies just below 2^31 and so still fits a signed
  // 32-bit size.
  writeAll(exe, executableWith("0123456789", {"short,@0,99", "past,@5,100000", "huge,@0,2147483000"}));
  InstallationState state = detectIn(exe);
  ASSERT_EQ(state.m_aEntryName.size(), 3u);

  // The caller expects 100 bytes and the slot says 99, which is reported as a size error naming
  // the entry.
  EXPECT_EQ(entryText(state, "short", 100), "<null>");
  EXPECT_EQ(state.m_strError, formatMessage(kMsgFileSizeError, "short"));

  // Cleared so that the end-of-file code checked below can only come from this read.
  state.m_dwLastError = 0;
  EXPECT_EQ(entryText(state, "past"), "<null>");
  EXPECT_EQ(state.m_strError, formatMessage(kMsgCannotReadFile, exe.c_str()));
  EXPECT_EQ(state.m_dwLastError, kErrorHandleEof);

  // Two gigabytes do not fit a 32-bit process.
  EXPECT_EQ(entryText(state, "huge"), "<null>");
  EXPECT_EQ(state.m_strError, formatMessage(kMsgMemoryError));

  ASSERT_TRUE(DeleteFileA(exe.c_str())) << "a failed read left the file open";
  // The slots are still in the state, but each read opens the file anew. The message therefore
  // names the executable, not the entry, as the thing that cannot be opened.
  EXPECT_EQ(entryText(state, "short"), "<null>");
  EXPECT_EQ(state.m_strError, formatMessage(kMsgCannotOpenFile, exe.c_str()));
  EXPECT_EQ(state.m_dwLastError, static_cast<uint32_t>(ERROR_FILE_NOT_FOUND));
}

// Run only as a copy of this program with a package appended (disabled in the
// parent's own run): the running file's own package.
TEST(DISABLED_PackageChild, ReadsItsOwnPackage) {
  // The expectation comes through the environment, which a child process inherits from the test
  // that starts it.
  const char* expected = std::getenv("VOXA_CHILD_EXPECTS");
  ASSERT_NE(expected, nullptr) << "the parent's expectation did not reach the child";
  InstallationState state;
  detectPackage(state);
  ASSERT_EQ(state.m_bPackage, 1);
  EXPECT_EQ(entryText(state, "instinfo.txt"), expected);
}

// Runs the disabled child suite `suite` in the copy `exe`; its exit code.
DWORD runChild(const std::string& exe, const std::string& suite) {
  // The path is quoted because the temporary directory may contain spaces. Both options are
  // needed: one lets disabled suites run, the other keeps the child to this single suite.
  std::string command = "\"" + exe + "\" --gtest_also_run_disabled_tests --gtest_filter=DISABLED_" + suite + ".*";
  STARTUPINFOA startup = {};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process = {};
  // The null environment argument hands the child the parent's current variables, so they must be
  // set before this call.
  if (!CreateProcessA(exe.c_str(), &command[0], nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup, &process))
    return 0xFFFFFFFF;
  WaitForSingleObject(process.hProcess, INFINITE);
  // The same value as for a child that did not start; a passing child returns 0, so neither
  // failure can look like success.
  DWORD code = 0xFFFFFFFF;
  GetExitCodeProcess(process.hProcess, &code);
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  return code;
}

TEST(PackageOnExecutable, RunningCopyFindsItsPackage) {
  ScratchDir dir;
  const std::string exe = dir.file("child.exe");
  // "VOXASETUP,Child" has 9 + 1 + 5 = 15 characters, the size given in the slot.
  writeAll(exe, executableWith("VOXASETUP,Child", {"instinfo.txt,@0,15"}));
  SetEnvironmentVariableA("VOXA_CHILD_EXPECTS", "VOXASETUP,Child");
  EXPECT_EQ(runChild(exe, "PackageChild"), 0u);
  // Removes the variable again, so that no child started later inherits it.
  SetEnvironmentVariableA("VOXA_CHILD_EXPECTS", nullptr);
}

TEST(SourceDirectory, ReadsFilesAndReportsTheSystemError) {
  ScratchDir dir;
  writeAll(dir.file("instinfo.txt"), {'V', 'O', 'X'});
  InstallationState state;
  // Uninstall mode with a source directory makes chooseEntrySource take plain files instead of
  // package entries.
  state.m_bUninstall = 1;
  state.m_strSourceDir = dir.path();
  EXPECT_EQ(chooseEntrySource(state), EntrySource::kSourceDirectory);
  int32_t size = kUnknownSize;
  HeapBlock block = readSourceFile(state, "instinfo.txt", size, false);
  ASSERT_TRUE(block);
  EXPECT_EQ(size, 3);

  // The read above stored 3 here, so the size is made unknown again before another file is asked
  // for.
  size = kUnknownSize;
  EXPECT_FALSE(readSourceFile(state, "filelist.zip", size, false));
  const std::string missing = dir.path() + "\\filelist.zip";
  EXPECT_EQ(state.m_strError, formatMessage(kMsgCannotOpenFile, missing.c_str()));
  EXPECT_EQ(state.m_dwLastError, static_cast<uint32_t>(ERROR_FILE_NOT_FOUND));

  // A missing directory gives a different system code from a missing file in an existing one, and
  // the state must pass on which of them it was.
  state.m_strSourceDir = dir.path() + "\\absent";
  EXPECT_FALSE(readSourceFile(state, "instinfo.txt", size, false));
  EXPECT_EQ(state.m_dwLastError, static_cast<uint32_t>(ERROR_PATH_NOT_FOUND));

  size = kUnknownSize;
  // With true as the last argument the name is used as a full path; with false it is joined to the
  // source directory.
  block = readSourceFile(state, ownPath(), size, true);
  ASSERT_TRUE(block);
  EXPECT_EQ(static_cast<size_t>(size), readAll(ownPath()).size());
}

TEST(FileList, TextModeTurnsCrLfIntoLineFeeds) {
  ScratchDir dir;
  const std::string path = dir.file("filelist.txt");
  // On disk the long line takes 8190 + 2 = 8192 bytes. If the carriage return were kept, it would
  // be the 8191st character and end the piece, leaving the line feed behind as a file line of its
  // own.
  const std::string text = "#0,Main,1,-1,0\r\n" + std::string(8190, 'f') + "\r\n$0,0,10,0,0\r\nlast";
  writeAll(path, std::vector<unsigned char>(text.begin(), text.end()));
  InstallationState state;
  ASSERT_EQ(readFileList(path, state), FileListStatus::kRead);
  EXPECT_EQ(state.m_aFeatureLines, (std::vector<std::string>{"#0,Main,1,-1,0\n"}));
  EXPECT_EQ(state.m_aArchiveLines, (std::vector<std::string>{"$0,0,10,0,0\n"}));
  // 8190 characters and the line feed make one piece of 8191.
  EXPECT_EQ(state.m_aFileLines, (std::vector<std::string>{std::string(8190, 'f') + "\n", "last"}));
  EXPECT_EQ(readFileList(dir.path() + "\\absent.txt", state), FileListStatus::kCannotOpen);
}

TEST(ProgramFiles, FolderAndEnvironmentWithoutTrailingBackslash) {
  char folder[MAX_PATH] = {};
  ASSERT_TRUE(SUCCEEDED(SHGetFolderPathA(nullptr, CSIDL_PROGRAM_FILES, nullptr, SHGFP_TYPE_CURRENT, folder)));
  InstallationState state;
  // Cleared first, since a 64-bit Windows sets this variable and the fallback could not be seen.
  SetEnvironmentVariableA("ProgramW6432", nullptr);
  fixProgramFiles(state);
  EXPECT_STREQ(state.m_szProgramFiles, folder);
  EXPECT_STRNE(state.m_szProgramFiles, "");
  EXPECT_NE(state.m_szProgramFiles[std::strlen(state.m_szProgramFiles) - 1], '\\');
  EXPECT_STREQ(state.m_szProgramFiles64, "c:\\Program Files");  // a 32-bit system has no ProgramW6432
  // The stored value has no trailing backslash; the expansion of the macro adds it.
  EXPECT_EQ(expandPathMacros(state.macroValues(), "<ProgramFiles64>"), "c:\\Program Files\\");

  // The trailing backslash is taken off, so both sources store the folder in the same form.
  SetEnvironmentVariableA("ProgramW6432", "D:\\Programs64\\");
  fixProgramFiles(state);
  EXPECT_STREQ(state.m_szProgramFiles64, "D:\\Programs64");
  // A value of 300 characters is not cut to fit but given up as a whole, and the default folder
  // returns.
  SetEnvironmentVariableA("ProgramW6432", std::string(300, 'p').c_str());
  fixProgramFiles(state);
  EXPECT_STREQ(state.m_szProgramFiles64, "c:\\Program Files");
  SetEnvironmentVariableA("ProgramW6432", nullptr);
}

// Run only as a copy whose Windows version Wine's AppDefaults set.
TEST(DISABLED_ProfileChild, MatchesTheVersionWinePretends) {
  const char* expected = std::getenv("VOXA_CHILD_VERSION_BIT");
  ASSERT_NE(expected, nullptr) << "the parent's expectation did not reach the child";
  const SystemProfile profile = detectSystemProfile();
  // The text is hexadecimal without a prefix: "80" stands for 0x0080, the bit of version 5.0.
  EXPECT_EQ(profile.versionBit, std::strtoul(expected, nullptr, 16));
  EXPECT_EQ(profile.ntFamily, std::atoi(std::getenv("VOXA_CHILD_NT_FAMILY")));
  EXPECT_EQ(profile.bitness, 32);  // the test prefix is a 32-bit one
}

// All members are text because they go into the registry or into environment variables; the child
// turns the last two back into numbers.
struct WineVersion {
  const char* name;
  const char* versionBit;
  const char* ntFamily;
};

TEST(SystemProfile, VersionBitFollowsWinesVersion) {
  // "nt351" has no bit of its own and gets the unknown one, yet still counts as NT family. "win8"
  // and "win81" share a bit.
  const WineVersion versions[] = {{"win95", "8", "0"},    {"win98", "10", "0"},   {"winme", "20", "0"},
                                  {"nt351", "80000000", "1"}, {"nt40", "40", "1"}, {"win2k", "80", "1"},
                                  {"winxp", "100", "1"},  {"win2003", "200", "1"}, {"vista", "400", "1"},
                                  {"win7", "800", "1"},   {"win8", "1000", "1"},  {"win81", "1000", "1"},
                                  {"win10", "2000", "1"}};
  ScratchDir dir;
  const std::vector<unsigned char> self = readAll(ownPath());
  for (const WineVersion& version : versions) {
    // Wine looks up AppDefaults by the file name of the executable, so each version needs a copy
    // under its own name.
    const std::string name = std::string("profile_") + version.name + ".exe";
    const std::string exe = dir.file(name);
    writeAll(exe, self);
    const std::string key = "Software\\Wine\\AppDefaults\\" + name;
    HKEY handle;
    ASSERT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, key.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &handle,
                              nullptr),
              ERROR_SUCCESS);
    // The length of a REG_SZ value includes the terminating NUL, hence the + 1.
    RegSetValueExA(handle, "Version", 0, REG_SZ, reinterpret_cast<const BYTE*>(version.name),
                   static_cast<DWORD>(std::strlen(version.name) + 1));
    RegCloseKey(handle);
    SetEnvironmentVariableA("VOXA_CHILD_VERSION_BIT", version.versionBit);
    SetEnvironmentVariableA("VOXA_CHILD_NT_FAMILY", version.ntFamily);
    // The version must be in the registry before the child starts. runChild waits for the child to
    // end, so the key can be deleted straight afterwards. EXPECT lets the remaining versions run
    // after a failure.
    EXPECT_EQ(runChild(exe, "ProfileChild"), 0u) << version.name;
    RegDeleteKeyA(HKEY_CURRENT_USER, key.c_str());
  }
  SetEnvironmentVariableA("VOXA_CHILD_VERSION_BIT", nullptr);
  SetEnvironmentVariableA("VOXA_CHILD_NT_FAMILY", nullptr);
}

// Runs in the parent, for which this test sets no AppDefaults key, so it checks that the version
// reported without such a key also has a bit.
TEST(SystemProfile, DefaultVersionIsKnown) {
  const SystemProfile profile = detectSystemProfile();
  EXPECT_NE(profile.versionBit, kUnknownVersionBit);
  EXPECT_EQ(profile.bitness, 32);
}
}  // namespace
