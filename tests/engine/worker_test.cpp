// The worker's sequence on real package files: a setup image with entries
// appended by the container writer, in a temporary tree of its own per test.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "catalogue.h"
#include "container.h"
#include "engine.h"
#include "recording_host.h"
#include "scripted_connection.h"
#include "zip_builder.h"

namespace fs = std::filesystem;

namespace {

// Two features with one file line and one archive line each. The tests sort these lines by their
// first character: "#" lines end up in m_aFeatureLines, "$" lines in m_aArchiveLines and the rest
// in m_aFileLines. Several tests compare the lines literally, so an edit here must be followed
// there.
constexpr char kFileListText[] =
    "#0,Program,1,-1,0,\n"
    "0,0,0,<InstallDir>,viewer.exe,5,5a3c1e20,01d74b10,,0,,,,0,0,0,0,,0,,2,\n"
    "$0,0,99,00000000,00000000,\n"
    "#1,Examples[FR]|Examples,3,0,0,\n"
    "1,0,0,<InstallDir>/examples,a.txt,3,5a3c1e20,01d74b10,,0,,,,0,0,0,0,,0,,2,\n"
    "$1,0,99,00000000,00000000,\n";

// The text goes in before the library. The extraction failure test relies on that order: without
// the library, filelist.txt is already on disk when the run stops.
std::string fileListZip(bool withLibrary = true) {
  std::vector<BuildItem> items = {{"filelist.txt", kFileListText}};
  if (withLibrary) items.push_back({"unicows.dll", "MZ library"});
  return buildZip(items);
}

// The sixth field is the size of the file-list archive, which the worker compares with the archive
// it reads. <ProgramFiles> is replaced from m_szProgramFiles, so the fifth field becomes
// "C:\Program Files\Demo".
std::string installInfo(std::size_t fileListZipSize) {
  return "VOXASETUP,Demo Product,1.2,Example Ltd,<ProgramFiles>\\Demo," + std::to_string(fileListZipSize) +
         ",,,0\n";
}

using Entries = std::vector<std::pair<std::string, std::string>>;

// The record and the archive agree about the size here. A test that wants them to disagree builds
// its own entries.
Entries standardEntries(const std::string& zip) { return {{"instinfo.txt", installInfo(zip.size())}, {"filelist.zip", zip}}; }

class Worker : public testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp replaces the six X characters in place, so it needs a writable buffer, and pattern
    // holds the real directory name afterwards.
    std::string pattern = testing::TempDir() + "voxa_worker_XXXXXX";
    ASSERT_NE(mkdtemp(&pattern[0]), nullptr);
    root_ = pattern;
    fs::create_directory(root_ + "/temp");
    // The trailing separator belongs to the value, as in the path that GetTempPathA gives on
    // Windows; working() spells out the same directory.
    host.temporary = root_ + "/temp/";
    host.executable = root_ + "/setup.exe";
    host.observed = &state;
    std::strcpy(state.m_szProgramFiles, "C:\\Program Files");
  }
  void TearDown() override {
    // With an error code remove_all reports failure without throwing, so a leftover tree does not
    // fail a test.
    std::error_code ignored;
    fs::remove_all(root_, ignored);
  }
  // A new tree, state and host for the next case of a table.
  void startOver() {
    // The old tree must go before SetUp overwrites root_, the one record of where it is. State and
    // host are replaced as well, so whatever a case sets on them has to be set after this call.
    TearDown();
    state = InstallationState();
    host = RecordingHost();
    SetUp();
  }

  // A setup image followed by the entries, as the packaging tool lays them out.
  void writeSetup(const Entries& entries) {
    const std::string image = "MZ setup image";
    // The items point into the strings of entries, which stay alive until writePackage has
    // returned.
    std::vector<PackageItem> items;
    for (const auto& entry : entries)
      items.push_back({entry.first, reinterpret_cast<const unsigned char*>(entry.second.data()), entry.second.size()});
    std::ofstream out(host.executable, std::ios::binary);
    out << image;
    std::string error;
    // The image size tells the writer how many bytes already stand before the package, 14 here. A
    // failed assertion leaves this helper but not the calling test.
    ASSERT_TRUE(writePackage(out, image.size(), items, error)) << error;
  }

  std::string working() const { return root_ + "/temp/" + workingDirectoryName(); }
  std::string workingFile(const std::string& name) const { return working() + "/" + name; }

  // What the run left in the working directory; "(none)" when it is gone.
  std::vector<std::string> leftInWorking() const {
    // "(none)" tells a removed directory from an empty one, which gives an empty list. A plain
    // file at this path would pass the check and make the iterator throw.
    if (!fs::exists(working())) return {"(none)"};
    std::vector<std::string> names;
    for (const auto& item : fs::directory_iterator(working())) names.push_back(item.path().filename().string());
    // Directory iteration has no fixed order, so the names are sorted to be comparable.
    std::sort(names.begin(), names.end());
    return names;
  }

  int run() {
    // The result is read from the state, where the run has left it.
    runWorker(state, host);
    return state.result();
  }

  std::string root_;
  InstallationState state;
  RecordingHost host;
};

using Names = std::vector<std::string>;

// The full sequence with both optional entries. It checks the host calls in order, the files
// present at three of them, the progress at every call, and the lists read from the archive.
TEST_F(Worker, PackageRunGoesThroughEveryPhaseToTheOptionsDialog) {
  const std::string zip = fileListZip();
  Entries entries = standardEntries(zip);
  entries.push_back({"startlaunch.exe", "MZ opening program"});
  entries.push_back({"setuplogo.bmp", "BM logo"});
  writeSetup(entries);
  // What the working directory holds while each file is used.
  std::vector<Names> presentWhenUsed;
  host.duringCall = [&](const std::string& call) {
    // rfind with position 0 is a test for a prefix. The three prefixes are the calls that use an
    // extracted file, so presentWhenUsed gets three lists.
    if (call.rfind("run: ", 0) == 0 || call.rfind("logo: ", 0) == 0 || call.rfind("load: ", 0) == 0)
      presentWhenUsed.push_back(leftInWorking());
  };

  const int result = run();

  const std::string program = workingFile("startlaunch.exe");
  const Names expectedCalls = {"caption: Installing Demo Product 1.2 (c) Example Ltd",
                               "hide window",
                               "run: " + program + " | startlaunch.exe",
                               "show window",
                               "logo: " + workingFile("setuplogo.bmp"),
                               "load: " + workingFile("unicows.dll"),
                               "options"};
  EXPECT_EQ(host.calls, expectedCalls);
  // Each optional file is gone before the next phase uses its own: the program before the logo,
  // the logo and the archive copy before the library. On disk the archive copy is called
  // "filellist.zip", while the package entry is "filelist.zip".
  EXPECT_EQ(presentWhenUsed, (std::vector<Names>{{"filellist.zip", "startlaunch.exe"},
                                                  {"filellist.zip", "setuplogo.bmp"},
                                                  {"filelist.txt", "unicows.dll"}}));

  const std::string reading = loadMessage(kMsgReadingPackageInfo);
  // This has to stop the test on a mismatch, because the loop below indexes snapshots by the
  // number of expected calls.
  ASSERT_EQ(host.snapshots.size(), expectedCalls.size());
  // One row per expected call, in the same order. A call added to expectedCalls needs a row here
  // too, or the loop reads past the end.
  const struct {
    std::string status;
    int step, total;
  } seen[] = {{reading, 10, 5}, {reading, 35, 5}, {reading, 35, 5}, {reading, 35, 5},
              {reading, 37, 5}, {reading, 60, 5}, {loadMessage(kMsgWaitingChoice), 100, 10}};
  for (std::size_t i = 0; i < expectedCalls.size(); ++i) {
    SCOPED_TRACE(host.snapshots[i].call);
    EXPECT_EQ(host.snapshots[i].status, seen[i].status);
    EXPECT_EQ(host.snapshots[i].step, seen[i].step);
    EXPECT_EQ(host.snapshots[i].total, seen[i].total);
  }

  EXPECT_EQ(state.m_aFeatureLines, (Names{"#0,Program,1,-1,0,\n", "#1,Examples[FR]|Examples,3,0,0,\n"}));
  EXPECT_EQ(state.m_aArchiveLines, (Names{"$0,0,99,00000000,00000000,\n", "$1,0,99,00000000,00000000,\n"}));
  ASSERT_EQ(state.m_aFileLines.size(), 2u);
  // The first 31 characters reach into the file name "a.txt" and show that the second file line
  // was stored in its original order.
  EXPECT_EQ(state.m_aFileLines[1].substr(0, 31), "1,0,0,<InstallDir>/examples,a.t");
  EXPECT_EQ(state.m_aInstalledState.size(), 2u);
  EXPECT_EQ(state.m_bPackage, 1);
  EXPECT_EQ(state.m_bUninstall, 0);
  EXPECT_EQ(state.m_strInstallDir, "C:\\Program Files\\Demo");
  // The archive stays in memory byte for byte after its copy on disk has gone.
  ASSERT_NE(state.m_pFileListZip, nullptr);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(state.m_pFileListZip.get()), state.m_nFileListZipSize), zip);
  EXPECT_EQ(state.m_nInstInfoSize, installInfo(zip.size()).size());

  // The run goes on through the feature pass (nothing chosen) to the uninstaller
  // copy, which cannot go into an installation directory that does not exist.
  EXPECT_EQ(leftInWorking(), Names{"unicows.dll"});
  EXPECT_EQ(result, -2101);
  EXPECT_EQ(state.status(), loadMessage(kMsgFinalProcess));
}

// Refusing the options ends the run with -14, so the total stays at the 10 that was set for the
// dialog.
TEST_F(Worker, PackageWithoutOptionalEntriesRunsNoProgramAndShowsNoLogo) {
  writeSetup(standardEntries(fileListZip()));
  host.optionsAccepted = false;

  EXPECT_EQ(run(), -14);

  EXPECT_EQ(host.calls, (Names{"caption: Installing Demo Product 1.2 (c) Example Ltd",
                               "load: " + workingFile("unicows.dll"), "options"}));
  // The failed reads of the two optional entries are not what the error box shows.
  EXPECT_EQ(state.m_strError, loadMessage(kMsgAbortedByUser));
  // Reading the absent entries must leave no error code behind either.
  EXPECT_EQ(state.m_dwLastError, 0u);
  EXPECT_EQ(state.status(), loadMessage(kMsgWaitingChoice));
  EXPECT_EQ(state.m_nTotalProgress, 10);
  EXPECT_EQ(leftInWorking(), Names{"unicows.dll"});
}

// The exit code counts as a whole 32-bit value: 21930 is 0x55AA, so 0x155AA (87466) shares its low
// 16 bits but must not end the run quietly. A program that cannot start must not do so either,
// even though the host is given the quiet code for that case.
TEST_F(Worker, OpeningProgramEndsTheRunQuietlyOnlyWith21930) {
  const struct {
    const char* name;
    uint32_t exitCode;
    bool starts;
    bool quiet;
  } cases[] = {
      {"quiet end", kQuietEndExitCode, true, true},
      {"success", 0, true, false},
      {"other code", 21931, true, false},
      {"the low half of 21930 only", 0x155AA, true, false},
      {"cannot start", kQuietEndExitCode, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    startOver();
    Entries entries = standardEntries(fileListZip());
    entries.push_back({"startlaunch.exe", "MZ opening program"});
    writeSetup(entries);
    // The code is looked up by the short program name, and it is set after startOver, which has
    // just replaced the host.
    host.exitCodes["startlaunch.exe"] = c.exitCode;
    host.startPrograms = c.starts;

    const int result = run();

    const std::string run = "run: " + workingFile("startlaunch.exe") + " | startlaunch.exe";
    if (c.quiet) {
      EXPECT_EQ(result, kResultQuietEnd);
      // Comparing calls[0] with itself leaves the caption text to other tests. What counts is that
      // the window is shown again and that nothing follows.
      EXPECT_EQ(host.calls, (Names{host.calls[0], "hide window", run, "show window"}));
      EXPECT_EQ(state.m_strError, "");
      // Nothing after the program ran: the file stays beside the archive copy.
      EXPECT_EQ(leftInWorking(), (Names{"filellist.zip", "startlaunch.exe"}));
      EXPECT_TRUE(state.m_aFeatureLines.empty());
    } else {
      EXPECT_LT(result, 0);
      // Caption, hide, run, show, load and options make six calls; there is no logo in this
      // package. ASSERT guards the fixed indexes below.
      ASSERT_EQ(host.calls.size(), 6u);
      EXPECT_EQ(host.calls[2], run);
      EXPECT_EQ(host.calls[5], "options");
      EXPECT_EQ(leftInWorking(), Names{"unicows.dll"});
    }
  }
}

TEST_F(Worker, UninstallQuestionAnsweredNoIsDeclinedAndTouchesNothing) {
  // The source directory's files, as "%s\%s" names them on this host.
  const std::string source = root_ + "/installed";
  std::ofstream(source + "\\instinfo.txt") << installInfo(10);
  state.m_strSourceDir = source;
  host.yesNoAnswers = {false};

  // Ends without a box, as a cancel by the user (exit code 1602).
  EXPECT_EQ(run(), kResultDeclined);

  EXPECT_EQ(host.calls, Names{"ask: Do you really want to uninstall Demo Product ?"});
  EXPECT_EQ(state.m_bUninstall, 0);
  EXPECT_EQ(state.m_strError, "");
  EXPECT_EQ(leftInWorking(), Names{"(none)"});
  EXPECT_TRUE(fs::exists(source + "\\instinfo.txt"));
}

// No answer is queued, and the run goes on past the question as if it had been yes.
TEST_F(Worker, UninstallReadsTheSourceDirectoryAndSkipsProgramAndLogo) {
  // The uninstaller copy carries a package with both optional entries: they are not used.
  Entries entries = standardEntries(fileListZip());
  entries.push_back({"startlaunch.exe", "MZ opening program"});
  entries.push_back({"setuplogo.bmp", "BM logo"});
  writeSetup(entries);
  const std::string source = root_ + "/installed";
  const std::string zip = fileListZip();
  std::ofstream(source + "\\instinfo.txt") << installInfo(zip.size());
  std::ofstream(source + "\\filelist.zip", std::ios::binary) << zip;
  state.m_strSourceDir = source;

  run();

  EXPECT_EQ(host.calls, (Names{"ask: Do you really want to uninstall Demo Product ?",
                               "caption: Installing Demo Product 1.2 (c) Example Ltd",
                               "load: " + workingFile("unicows.dll"), "options"}));
  EXPECT_EQ(state.m_bUninstall, 1);
  // The lists came from the files beside the source path, although the executable carries a
  // package of its own.
  EXPECT_EQ(state.m_bPackage, 0);
  EXPECT_EQ(state.m_aFeatureLines.size(), 2u);
}

// The product name comes from the record, so without it the question falls back to the directory.
// The missing record becomes an error after the question, with error 2, file not found.
TEST_F(Worker, UninstallQuestionNamesTheDirectoryWhenTheRecordIsUnreadable) {
  const std::string source = root_ + "/gone";
  state.m_strSourceDir = source;

  EXPECT_EQ(run(), -2);

  EXPECT_EQ(host.calls, Names{"ask: Do you really want to uninstall " + source + " ?"});
  EXPECT_EQ(state.m_strError, formatMessage(kMsgCannotOpenFile, (source + "\\instinfo.txt").c_str()));
  EXPECT_EQ(state.m_dwLastError, 2u);
}

TEST_F(Worker, WithoutPackageTheWebConnectionFailsWithMessage1) {
  std::ofstream(host.executable) << "MZ setup image without package";
  const DigestSlot slot(formatDigestSlotValue(std::string(64, 'a'), std::string(64, 'b')));
  host.webConnectResult = -1;

  EXPECT_EQ(run(), -1);

  EXPECT_EQ(state.status(), loadMessage(kMsgConnecting));
  EXPECT_EQ(state.m_nStepProgress, 50);
  EXPECT_EQ(state.m_nTotalProgress, 0);
  EXPECT_EQ(state.m_strError, loadMessage(kMsgInternetError));
  EXPECT_EQ(host.calls, Names{"connect"});
  EXPECT_EQ(state.m_bPackage, 0);
  EXPECT_EQ(leftInWorking(), Names{"(none)"});
}

// These records fail before the caption is set, so the host sees no call at all. The signature is
// case-sensitive. The last record does contain the digit 5, but no comma closes that field, and
// the result is -7.
TEST_F(Worker, InfoRecordErrorsEndBeforeTheWorkingDirectoryExists) {
  const struct {
    const char* name;
    Entries entries;
    int result;
    std::string error;
  } cases[] = {
      {"no record", {{"filelist.zip", "x"}}, -2, formatMessage(kMsgCannotOpenFile, "instinfo.txt")},
      {"lower-case signature", {{"instinfo.txt", "voxasetup,a,b,c,d,5,\n"}}, -3,
       formatMessage(kMsgBadInstallFiles, "instinfo.txt")},
      {"no file-list size", {{"instinfo.txt", "VOXASETUP,a,b,c,d,5"}}, -7,
       formatMessage(kMsgBadInstallFiles, "instinfo.txt")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    startOver();
    writeSetup(c.entries);
    EXPECT_EQ(run(), c.result);
    EXPECT_EQ(state.m_strError, c.error);
    EXPECT_EQ(state.status(), loadMessage(kMsgReadingPackageInfo));
    EXPECT_TRUE(host.calls.empty());
    EXPECT_EQ(leftInWorking(), Names{"(none)"});
  }
}

// The record claims one byte more than the archive has. The archive is dropped from the state and
// nothing is written to disk.
TEST_F(Worker, FileListArchiveOfAnotherSizeThanTheRecordSaysEndsWithMinus8) {
  const std::string zip = fileListZip();
  writeSetup({{"instinfo.txt", installInfo(zip.size() + 1)}, {"filelist.zip", zip}});

  EXPECT_EQ(run(), -8);

  EXPECT_EQ(state.m_strError, formatMessage(kMsgFileSizeError, "filelist.zip"));
  EXPECT_EQ(state.m_pFileListZip, nullptr);
  EXPECT_EQ(host.calls.size(), 1u);  // the caption only
  EXPECT_EQ(leftInWorking(), Names{"(none)"});
}

TEST_F(Worker, WorkingCopyThatCannotBeCreatedEndsWithMinus9) {
  writeSetup(standardEntries(fileListZip()));
  // With a plain file in the directory's place, opening a path below it fails with ENOTDIR.
  std::ofstream(working()) << "a file where the working directory belongs";

  EXPECT_EQ(run(), -9);

  EXPECT_EQ(state.m_strError, formatMessage(kMsgCannotCreateFile, workingFile("filellist.zip").c_str()));
  EXPECT_EQ(state.m_dwLastError, uint32_t(ENOTDIR));
  EXPECT_EQ(state.m_nStepProgress, 20);
  EXPECT_EQ(state.m_pFileListZip, nullptr);
}

// /dev/full opens normally and fails each write with ENOSPC, so the link separates a write error
// from a failure to create the file. The working directory is made first to hold the link;
// afterwards both link and directory are gone.
TEST_F(Worker, WorkingCopyThatCannotBeWrittenEndsWithMinus10AndNoDirectory) {
  writeSetup(standardEntries(fileListZip()));
  fs::create_directory(working());
  fs::create_symlink("/dev/full", workingFile("filellist.zip"));

  EXPECT_EQ(run(), -10);

  EXPECT_EQ(state.m_strError, formatMessage(kMsgCannotWrite, workingFile("filellist.zip").c_str()));
  EXPECT_EQ(state.m_dwLastError, uint32_t(ENOSPC));
  EXPECT_EQ(leftInWorking(), Names{"(none)"});
}

TEST_F(Worker, FileListExtractionFailureEndsWithMinus11) {
  // The number is the extraction code shown in the message, and left is what remains on disk. Both
  // cases return -11 and differ in these two.
  const struct {
    const char* name;
    std::string zip;
    int code;
    Names left;
  } cases[] = {
      {"not an archive", std::string(200, 'x'), 2, {"(none)"}},
      // The text came out before the missing library was noticed, so the directory stays.
      {"no library in it", fileListZip(false), 6, {"filelist.txt"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    startOver();
    writeSetup(standardEntries(c.zip));
    EXPECT_EQ(run(), -11);
    EXPECT_EQ(state.m_strError, formatMessage(kMsgCannotUnzip, workingFile("filellist.zip").c_str(), "", c.code));
    EXPECT_EQ(state.m_nStepProgress, 40);
    EXPECT_EQ(leftInWorking(), c.left);
    EXPECT_EQ(host.calls.size(), 1u);
  }
}

TEST_F(Worker, UpdateLibraryFailuresEndWithTheHostsResultAndMessage41) {
  // Both host results come back unchanged and share one message that names the library.
  for (const int failure : {-111, -112}) {
    SCOPED_TRACE(failure);
    startOver();
    writeSetup(standardEntries(fileListZip()));
    host.updateLibraryResult = failure;
    EXPECT_EQ(run(), failure);
    EXPECT_EQ(state.m_strError, formatMessage(kMsgCannotLoadLibrary, workingFile("unicows.dll").c_str()));
    EXPECT_TRUE(state.m_aFeatureLines.empty());
    // The directory cannot go while it still holds the two extracted files.
    EXPECT_EQ(leftInWorking(), (Names{"filelist.txt", "unicows.dll"}));
  }
}

TEST_F(Worker, FileListThatCannotBeOpenedEndsWithMinus12) {
  writeSetup(standardEntries(fileListZip()));
  // Loading the library is the last host call before the list is opened, so the hook can remove
  // the extracted text between those two steps.
  host.duringCall = [&](const std::string& call) {
    if (call.rfind("load: ", 0) == 0) fs::remove(workingFile("filelist.txt"));
  };

  EXPECT_EQ(run(), -12);

  EXPECT_EQ(state.m_strError, formatMessage(kMsgCannotOpenFile, workingFile("filelist.txt").c_str()));
  EXPECT_EQ(state.m_dwLastError, uint32_t(ENOENT));
  EXPECT_EQ(state.m_nStepProgress, 60);
  EXPECT_EQ(leftInWorking(), Names{"unicows.dll"});
}

TEST_F(Worker, FileListThatCannotBeReadEndsWithMinus13) {
  writeSetup(standardEntries(fileListZip()));
  // A directory opens for reading here but fails the first read.
  host.duringCall = [&](const std::string& call) {
    // The hook puts a directory in the place of the text file. Opening it succeeds, and step 70
    // instead of the 60 of the test above shows that the run got past the open.
    if (call.rfind("load: ", 0) != 0) return;
    fs::remove(workingFile("filelist.txt"));
    fs::create_directory(workingFile("filelist.txt"));
  };

  EXPECT_EQ(run(), -13);

  EXPECT_EQ(state.m_strError, formatMessage(kMsgCannotReadFile, workingFile("filelist.txt").c_str()));
  EXPECT_EQ(state.m_nStepProgress, 70);
  EXPECT_EQ(leftInWorking(), (Names{"filelist.txt", "unicows.dll"}));
}

}  // namespace
