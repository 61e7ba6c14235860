// The feature pass on real temporary directories, with real archives in a real
// package: first install, up-to-date re-run, one changed file, deselection,
// and each way the pass can fail.
#include <gtest/gtest.h>

#include "entry_columns.h"

#include <algorithm>
#include <filesystem>

#include "catalogue.h"
#include "engine.h"
#include "entries.h"
#include "feature_pass.h"
#include "feature_product.h"
#include "file_path.h"
#include "files.h"
#include "recording_host.h"
#include "refused_allocation.h"
#include "scripted_connection.h"
#include "settled_pass.h"
#include "sha256.h"
#include "unzip.h"
#include "wallclock.h"
#include "web_digests.h"
#include "web_slots.h"
#include "zip_builder.h"

namespace fs = std::filesystem;

namespace {

const char kImage[] = "MZ stand-in for the setup executable image";

// Shared fixture: a product description, the state it is loaded into and a recording host, all
// under one temporary root. The pass is given m_state, not m_product, so a change to the product
// has no effect until build() runs again or the matching line in m_state is replaced by hand.
class FeaturePassTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Neither feature asks for a restart here. Tests that need one set restartFlags to 1 for a
    // restart after installing, or to 2 for one after removing.
    m_product.features = {{"Main", 0}, {"Extras", 0}};
    ProductFile app;
    app.fileName = "app.exe";
    app.data = "application, first version";
    app.runAfterInstall = 1;
    app.installArguments = "+<InstallDir>port.sys";
    app.shortcutName = "App";
    app.shortcutFolder = "Acme";
    app.shortcutSubfolder = "Demo";
    app.programsMenu = 1;
    app.desktop = 1;
    ProductFile lib;
    lib.directory = "<InstallDir>\\sub\\deep";
    lib.fileName = "lib.dll";
    // At 70 000 bytes this stays below the 150 000 limit of the out-of-memory test, while big.bin
    // goes over it.
    lib.data = std::string(70000, 'L');
    ProductFile big;
    big.archive = 1;
    big.directory = "<InstallDir>\\data";
    big.fileName = "big.bin";
    // Keeping the top byte of a wrapping 32-bit product gives varied but repeatable content: i =
    // 0, 1, 2 yield 0x00, 0x9E, 0x3C. The arithmetic is unsigned, so the overflow is well defined.
    for (unsigned i = 0; i < 200000; ++i) big.data += static_cast<char>((i * 2654435761u) >> 24);
    ProductFile french;
    french.fileName = "fr.txt";
    // The tag leaves this file out under language 1, which SetUp chooses, and lets it in under
    // language 5.
    french.languages = "[FR]";
    french.data = "en français";
    ProductFile extra;
    extra.feature = 1;
    extra.directory = "<InstallDir>\\extras";
    extra.fileName = "ex1.txt";
    extra.data = "extra one";
    extra.runBeforeRemoval = 1;
    extra.removalArguments = "-<InstallDir>port.sys";
    extra.shortcutName = "Extra";
    extra.shortcutFolder = "Acme";
    extra.shortcutSubfolder = "Demo";
    extra.programsMenu = 1;
    ProductFile deepExtra;
    deepExtra.feature = 1;
    deepExtra.directory = "<InstallDir>\\extras\\deep";
    deepExtra.fileName = "ex2.txt";
    deepExtra.data = "extra two";
    // Positions in this list are the numbers given to placed(): 0 app.exe, 1 lib.dll, 2 big.bin, 3
    // fr.txt, 4 ex1.txt, 5 ex2.txt. The lines in m_state are ordered differently, because
    // loadInto() groups them by archive: fr.txt (archive 0) comes before big.bin (archive 1)
    // there.
    m_product.files = {app, lib, big, french, extra, deepExtra};

    m_state.setInstallDir(inst().string());
    fs::create_directories(work());
    m_choice.selected = {1, 1};
    m_choice.language = 1;
  }

  fs::path root() const { return m_temp.path(); }
  fs::path inst() const { return root() / "inst"; }
  fs::path work() const { return root() / "work"; }
  fs::path setup() const { return root() / "setup.exe"; }

  // The file list and a package of every archive (or of `only` those given).
  void build(const std::map<std::string, std::string>* only = nullptr) {
    // The archives come first because loadInto() writes their sizes into the archive lines. The
    // old lines are cleared so that a second build() does not add to those of the first.
    m_archives = m_product.archives(root() / "scratch");
    m_state.m_aFeatureLines.clear();
    m_state.m_aArchiveLines.clear();
    m_state.m_aFileLines.clear();
    m_product.loadInto(m_state, m_archives);
    // With `only`, the lines in m_state still name the full set of archives while the package
    // holds fewer, so a pass that fetches one of the others fails.
    writePackageFile(m_state, setup().string(), kImage, only ? *only : m_archives);
    scanInstalled(m_state);
  }

  int pass() { return settledPass(m_state, m_host, m_choice, work().string()); }

  // Installs everything once and scans, as a second run would find it.
  void installOnce() {
    build();
    ASSERT_EQ(pass(), 0) << m_state.m_strError;
    // build() scanned before the pass, so the sizes and times of the files just placed have to be
    // recorded here.
    scanInstalled(m_state);
  }

  // Cuts off the 12 characters of "<InstallDir>" and puts the rest under inst():
  // "<InstallDir>\sub\deep" leaves "\sub\deep", which gives inst/sub/deep/lib.dll. A directory
  // shorter than 12 characters would make substr throw.
  fs::path placed(std::size_t file) const {
    const ProductFile& f = m_product.files[file];
    std::string directory = f.directory.substr(12);
    for (char& c : directory) {
      if (c == '\\') c = '/';
    }
    return fs::path(inst().string() + directory) / f.fileName;
  }

  fs::path dataZip() const { return work() / "data.zip"; }
  // As the pass names it in its messages.
  std::string dataZipShown() const { return workingFilePath(work().string(), "data.zip"); }

  // Files the archive service staged and never committed.
  std::vector<std::string> strayFiles() const {
    // rfind from position 0 can match nowhere but at the start of the name, so it is a prefix
    // test. The walk starts at the root and therefore covers the installation folders as well as
    // the working one.
    std::vector<std::string> stray;
    for (const auto& entry : fs::recursive_directory_iterator(root()))
      if (entry.path().filename().string().rfind(".voxa-unzip-", 0) == 0) stray.push_back(entry.path().string());
    return stray;
  }

  TemporaryDirectory m_temp;
  TestProduct m_product;
  std::map<std::string, std::string> m_archives;
  InstallationState m_state;
  RecordingHost m_host;
  OptionsChoice m_choice;
};

// Converts to wall-clock time because the file list records that: its times come from DOS date and
// time fields, which carry no time zone. A failed read is reported but does not stop the test.
uint64_t wallClockOf(const fs::path& file) {
  uint64_t utc = 0;
  uint32_t error = 0;
  EXPECT_TRUE(getFileTime(file.string(), utc, error)) << file;
  return utcToWallClock(utc);
}

}  // namespace

// Takes the archive maker as its parameter, so the same installation is checked with archives from
// the test builder and from two outside tools.
class FirstInstallTest : public FeaturePassTest, public ::testing::WithParamInterface<ArchiveTool> {};

TEST_P(FirstInstallTest, PlacesEveryFileOfTheLanguageWithItsRecordedTime) {
  // Has to be set before build(), since archives() looks at the tool when it makes the bytes.
  m_product.tool = GetParam();
  build();
  ASSERT_EQ(pass(), 0) << m_state.m_strError;
  for (std::size_t i = 0; i < m_product.files.size(); ++i) {
    const ProductFile& file = m_product.files[i];
    SCOPED_TRACE(file.fileName);
    // In this product a non-empty language list means fr.txt, which language 1 excludes.
    if (!file.languages.empty()) {
      EXPECT_FALSE(fs::exists(placed(i)));
      continue;
    }
    EXPECT_EQ(readText(placed(i)), file.data);
    EXPECT_EQ(wallClockOf(placed(i)), wallClockOfDos(file.dosDate, file.dosTime));
  }
  EXPECT_FALSE(fs::exists(dataZip()));
  EXPECT_TRUE(strayFiles().empty());
  // app.exe is the one file with runAfterInstall; ex1.txt has a program for removal and so gives
  // no entry here. In the arguments the folder marker is expanded where it stands, after the
  // leading "+".
  EXPECT_EQ(column(m_state.m_aRunEntries, &RunEntry::program), std::vector<std::string>{filePathOf(m_state, "<InstallDir>", "app.exe")});
  EXPECT_EQ(column(m_state.m_aRunEntries, &RunEntry::programName), std::vector<std::string>{"app.exe"});
  EXPECT_EQ(column(m_state.m_aRunEntries, &RunEntry::arguments), std::vector<std::string>{"+" + filePathOf(m_state, "<InstallDir>", "port.sys")});
  EXPECT_EQ(column(m_state.m_aShortcutEntries, &ShortcutEntry::shortcutName), (std::vector<std::string>{"App", "Extra"}));
  EXPECT_EQ(column(m_state.m_aShortcutEntries, &ShortcutEntry::forInstall), (std::vector<bool>{true, true}));
  EXPECT_EQ(m_state.m_nTotalProgress, 90);
  EXPECT_EQ(m_state.m_nStepProgress, 100);
  EXPECT_EQ(m_state.status(), loadMessage(kMsgUnzipping));
  EXPECT_EQ(m_state.m_bRestartNeeded, 0);
}

INSTANTIATE_TEST_SUITE_P(Archivers, FirstInstallTest,
                         ::testing::Values(ArchiveTool::Builder, ArchiveTool::InfoZip, ArchiveTool::PythonZipfile));

TEST_F(FeaturePassTest, SecondRunReadsNoArchive) {
  installOnce();
  // Without the executable any archive read would fail the run with -15.
  fs::remove(setup());
  // These lists carry over from pass to pass on the same state, so the counts are taken now: the
  // two shortcuts must become four, while the run entries must not grow.
  const std::size_t runs = m_state.m_aRunEntries.size(), shortcuts = m_state.m_aShortcutEntries.size();
  ASSERT_EQ(pass(), 0) << m_state.m_strError;
  EXPECT_EQ(m_state.m_aRunEntries.size(), runs);
  // Nothing is run again, but the links of the programs that are there are
  // recorded again, so a repair gives back one the user deleted.
  ASSERT_EQ(m_state.m_aShortcutEntries.size(), 2 * shortcuts);
  for (std::size_t i = 0; i < shortcuts; ++i) {
    EXPECT_EQ(m_state.m_aShortcutEntries[shortcuts + i].shortcutName, m_state.m_aShortcutEntries[i].shortcutName);
    EXPECT_TRUE(m_state.m_aShortcutEntries[shortcuts + i].forInstall);
  }
  EXPECT_EQ(m_state.m_nTotalProgress, 90);
  EXPECT_FALSE(fs::exists(dataZip()));
}

// What a run cut short left goes first, so a removal leaves no folder for it.
TEST_F(FeaturePassTest, LeftoversOfARunCutShortAreDeletedAndLogged) {
  installOnce();
  const std::vector<std::string> leftovers = {(inst() / "~vxk3.tmp").string(),
                                              (inst() / "sub" / "deep" / "~vxs1.tmp").string()};
  for (const std::string& path : leftovers) writeText(path, "left");
  // Filled by hand because scanInstalled() records installed files and does not look for
  // leftovers.
  m_state.m_aLeftovers = leftovers;
  m_state.m_aLeftovers.push_back((inst() / "~vxk9.tmp").string());  // gone since the scan
  m_state.m_bRemoveAll = 1;
  ASSERT_EQ(pass(), 0) << m_state.m_strError;
  EXPECT_FALSE(fs::exists(inst() / "sub"));
  for (const std::string& path : leftovers) {
    EXPECT_FALSE(fs::exists(path));
    EXPECT_EQ(std::count(m_host.logLines.begin(), m_host.logLines.end(), "Left by an interrupted run, deleted: " + path),
              1);
  }
  // Three paths were listed but two existed, so the one already gone must not be logged.
  EXPECT_EQ(std::count_if(m_host.logLines.begin(), m_host.logLines.end(),
                          [](const std::string& line) { return line.rfind("Left by", 0) == 0; }),
            2);
  EXPECT_TRUE(m_state.m_aLeftovers.empty());
}

TEST_F(FeaturePassTest, OneChangedFileFetchesExactlyItsArchive) {
  installOnce();
  const std::string libBefore = readText(placed(1));
  m_product.files[2].data = "a newer big file";
  m_product.files[2].dosTime += 1;  // two seconds later
  const std::map<std::string, std::string> archives = m_product.archives(root() / "scratch");
  // big.bin is the sole member of archive 0-1. The package below lacks 0-0 and 1-0, so fetching
  // either of them would make the pass fail.
  const std::map<std::string, std::string> onlyChanged = {{"0-1.zip", archives.at("0-1.zip")}};
  build(&onlyChanged);
  ASSERT_EQ(pass(), 0) << m_state.m_strError;
  EXPECT_EQ(readText(placed(2)), "a newer big file");
  EXPECT_EQ(readText(placed(1)), libBefore);
  EXPECT_EQ(m_state.m_aRunEntries.size(), 1u);  // app.exe was not placed again
}

TEST_F(FeaturePassTest, OlderCopyReplacedNewerKept) {
  installOnce();
  uint32_t error = 0;
  // SetUp gives neither file a date or time of its own, so the recorded time of lib.dll serves for
  // app.exe too. Times count units of 100 ns, which makes 5000 half a millisecond and 10000 a
  // whole one.
  const uint64_t recorded = wallClockToUtc(wallClockOfDos(m_product.files[1].dosDate, m_product.files[1].dosTime));
  writeText(placed(0), "changed by the user");
  // The time is set after the write, because writing gives the file a new one. The kept copy has
  // 19 bytes where 26 are recorded, so a different size alone does not lead to replacement.
  ASSERT_TRUE(setFileTime(placed(0).string(), recorded - 5000, error));  // 0.5 ms older: kept
  writeText(placed(1), "damaged");
  ASSERT_TRUE(setFileTime(placed(1).string(), recorded - 10000, error));  // 1 ms older: replaced
  scanInstalled(m_state);
  ASSERT_EQ(pass(), 0) << m_state.m_strError;
  EXPECT_EQ(readText(placed(1)), m_product.files[1].data);
  EXPECT_EQ(readText(placed(0)), "changed by the user");
}

TEST_F(FeaturePassTest, ReadOnlyInstalledFileReplaced) {
  installOnce();
  fs::permissions(placed(0), fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
  // The second version keeps the recorded time of the first, so comparing times would leave the
  // installed copy alone. Mode 0 has the file placed regardless.
  m_product.files[0].replaceMode = 0;
  m_product.files[0].data = "application, second version";
  build();
  ASSERT_EQ(pass(), 0) << m_state.m_strError;
  EXPECT_EQ(readText(placed(0)), "application, second version");
}

TEST_F(FeaturePassTest, DeselectingRemovesFilesAndEmptiedDirectoriesOnly) {
  m_product.features[1].restartFlags = 2;
  installOnce();
  // A file the product does not list keeps its folder alive, while the emptied "deep" folder below
  // it must go.
  writeText(inst() / "extras" / "notes.txt", "the user's own file");
  // A read-only file must not stop the removal.
  fs::permissions(placed(5), fs::perms::owner_read);
  m_choice.selected = {1, 0};
  // Drops the calls of the installation, so the comparison below sees those of the removal alone.
  m_host.calls.clear();
  ASSERT_EQ(pass(), 0) << m_state.m_strError;
  EXPECT_FALSE(fs::exists(placed(4)));
  EXPECT_FALSE(fs::exists(placed(5)));
  EXPECT_FALSE(fs::exists(inst() / "extras" / "deep"));
  EXPECT_EQ(readText(inst() / "extras" / "notes.txt"), "the user's own file");
  for (std::size_t file : {0, 1, 2}) EXPECT_EQ(readText(placed(file)), m_product.files[file].data);
  EXPECT_EQ(m_host.calls, std::vector<std::string>{"run: " + filePathOf(m_state, "<InstallDir>\\extras", "ex1.txt") +
                                                   " | ex1.txt -" + filePathOf(m_state, "<InstallDir>", "port.sys")});
  EXPECT_EQ(m_state.m_bRestartNeeded, 1);
  ASSERT_FALSE(m_state.m_aShortcutEntries.back().forInstall);
  EXPECT_EQ(m_state.m_aShortcutEntries.back().shortcutName, "Extra");
  EXPECT_EQ(m_state.m_nTotalProgress, 90);
}

TEST_F(FeaturePassTest, RemoveAllTakesEverySelectedFeatureAndKeepsTheBar) {
  installOnce();
  // Both features stay selected; this flag alone turns the pass into a removal.
  m_state.m_bRemoveAll = 1;
  ASSERT_EQ(pass(), 0);
  EXPECT_FALSE(fs::exists(inst()));  // every directory emptied, the installation directory with them
  // The total stays at 20 here, whereas a pass that removes just a deselected feature ends at 90.
  EXPECT_EQ(m_state.m_nTotalProgress, 20);
  EXPECT_EQ(m_state.status(), loadMessage(kMsgDeleting));
}

TEST_F(FeaturePassTest, FileOfAnotherLanguageStaysOnRemoval) {
  m_choice.language = 5;
  installOnce();
  ASSERT_TRUE(fs::exists(placed(3)));
  // The removal now runs for language 1, so fr.txt no longer counts among its files and is left
  // where it is.
  m_choice.language = 1;
  m_state.m_bRemoveAll = 1;
  ASSERT_EQ(pass(), 0);
  EXPECT_TRUE(fs::exists(placed(3)));
  EXPECT_FALSE(fs::exists(placed(0)));
}

TEST_F(FeaturePassTest, RestartAfterInstallOnlyWhenSomethingIsNeeded) {
  m_product.features[0].restartFlags = 1;
  installOnce();
  EXPECT_EQ(m_state.m_bRestartNeeded, 1);
  // Reset by hand, so that a 1 set by the second pass would show.
  m_state.m_bRestartNeeded = 0;
  ASSERT_EQ(pass(), 0);
  EXPECT_EQ(m_state.m_bRestartNeeded, 0);
}

TEST_F(FeaturePassTest, UpgradeNoticeBeforeAnything) {
  m_state.m_bUpgradeNotice = 1;
  build();
  m_choice.selected = {1, 0};
  ASSERT_EQ(pass(), 0);
  ASSERT_FALSE(m_host.calls.empty());
  // Checking front() is the point: the notice has to come before the other calls to the host,
  // among them those for the deselected feature.
  EXPECT_EQ(m_host.calls.front(), "inform: " + loadMessage(kMsgUpgradeNotice));
}

TEST_F(FeaturePassTest, AScanStillEndingIsWaitedForUnderItsOwnStatusAtMostTwentySeconds) {
  build();
  // The host reports first that the scan ended in time, then that the wait ran out; the pass must
  // succeed in both cases.
  for (bool ends : {true, false}) {
    SCOPED_TRACE(ends);
    m_host.calls.clear();
    m_host.snapshots.clear();
    m_host.observed = &m_state;
    m_host.scanEnds = ends;
    m_choice.scanPending = true;
    ASSERT_EQ(pass(), 0) << m_state.m_strError;
    ASSERT_FALSE(m_host.snapshots.empty());
    const RecordingHost::Snapshot& wait = m_host.snapshots.front();
    EXPECT_EQ(wait.call, "wait for the scan: 20000 ms");
    EXPECT_EQ(wait.status, loadMessage(kMsgSearchingInstalled));
    EXPECT_EQ(wait.step, 0);
    EXPECT_EQ(wait.total, 15);
    // The records are complete either way: the pass goes on past the bound.
    EXPECT_EQ(readText(placed(0)), m_product.files[0].data);
  }
  m_host.calls.clear();
  m_choice.scanPending = false;
  ASSERT_EQ(pass(), 0);
  for (const std::string& call : m_host.calls) EXPECT_EQ(call.find("wait for the scan"), std::string::npos) << call;
}

TEST_F(FeaturePassTest, BareItemDoesNotQualify) {
  // The archive item is now named "app.exe" instead of "InstallDir/app.exe". The pass looks for
  // the name with its folder, so it finds no match and returns -20.
  m_product.files[0].item = "app.exe";
  build();
  EXPECT_EQ(pass(), -20);
  EXPECT_EQ(m_state.m_strError, formatMessage(kMsgCannotUnzip, "0-0.zip",
                                              filePathOf(m_state, "<InstallDir>", "app.exe").c_str(), -1));
  EXPECT_FALSE(fs::exists(dataZip()));
  EXPECT_FALSE(fs::exists(work()));  // nothing else was in it
}

TEST_F(FeaturePassTest, FailedExtractionKeepsTheInstalledFile) {
  installOnce();
  // app.exe is already up to date, so without mode 0 the pass would not open archive 0-0 at all.
  m_product.files[0].replaceMode = 0;
  build();
  // The same archive with a directory that lies about the first item's CRC.
  std::vector<BuildItem> items;
  // Files 0, 1 and 3 are the members of archive 0-0; big.bin is in 0-1.
  for (std::size_t i : {0, 1, 3}) {
    BuildItem item;
    item.name = i == 0 ? "InstallDir/app.exe" : i == 1 ? "InstallDir/sub/deep/lib.dll" : "InstallDir/fr.txt";
    item.data = i == 0 ? "a replacement that never arrives" : m_product.files[i].data;
    if (i == 0) item.claimedCrc = 0x12345678;
    items.push_back(item);
  }
  std::map<std::string, std::string> corrupt = m_archives;
  corrupt["0-0.zip"] = buildZip(items);
  // The recorded size must agree with the new archive. Otherwise the pass would stop at the size
  // check with -15 and never reach the CRC.
  m_state.m_aArchiveLines[0] = "$0,0," + std::to_string(corrupt["0-0.zip"].size()) + ",0,0\n";
  writePackageFile(m_state, setup().string(), kImage, corrupt);
  EXPECT_EQ(pass(), -21);
  EXPECT_EQ(readText(placed(0)), m_product.files[0].data);
  EXPECT_TRUE(strayFiles().empty());
  EXPECT_FALSE(fs::exists(dataZip()));
}

TEST_F(FeaturePassTest, ArchiveSizeMissingOrWrong) {
  build();
  // This line ends before its size field: the pass returns -15 and leaves the error text as it
  // was. The second line has a size that does not match, which gives the same code but a message
  // naming the entry.
  m_state.m_aArchiveLines[0] = "$0,0\n";
  m_state.m_strError = "before";
  EXPECT_EQ(pass(), -15);
  EXPECT_EQ(m_state.m_strError, "before");
  m_state.m_aArchiveLines[0] = "$0,0,12,0,0\n";
  EXPECT_EQ(pass(), -15);
  EXPECT_EQ(m_state.m_strError, formatMessage(kMsgFileSizeError, "0-0.zip"));
  EXPECT_FALSE(fs::exists(dataZip()));
}

TEST_F(FeaturePassTest, NotAnArchive) {
  build();
  std::map<std::string, std::string> broken = m_archives;
  broken["0-0.zip"] = std::string(300, 'x');
  // The recorded size matches the 300 bytes, so the size check passes and the failure comes from
  // opening the archive.
  m_state.m_aArchiveLines[0] = "$0,0,300,0,0\n";
  writePackageFile(m_state, setup().string(), kImage, broken);
  EXPECT_EQ(pass(), -18);
  EXPECT_EQ(m_state.m_strError, formatMessage(kMsgCannotUnzip, "0-0.zip", "*.*", kUnzipNotAnArchive));
  EXPECT_FALSE(fs::exists(dataZip()));
}

// An archive from the web server is read from the block it was downloaded
// into: nothing of it is written to the working directory, which need not even
// be there, and the messages name the entry.
TEST_F(FeaturePassTest, WebArchiveIsReadFromItsDownloadedBlock) {
  m_product.files[1].transferResources = 1;
  build();
  auto server = std::make_shared<ScriptedConnection>();
  std::map<std::string, std::string> served = m_archives;
  // Each archive on the server, and its digest in the manifest the worker would have read.
  const auto serve = [&] {
    // The manifest is made anew from what is served, so altered bytes still match their digest and
    // the pass gets as far as reading the archive.
    std::vector<WebDigest> digests;
    for (const auto& [name, bytes] : served) {
      server->objects[webObjectPath(webPathSlot(), name)] = bytes;
      digests.push_back({name, bytes.size(), sha256Hex(bytes.data(), bytes.size())});
    }
    m_state.m_strWebDigests = formatDigestManifest(digests);
  };
  serve();
  // build() left a package detected; clearing the flag sends the pass to the connection instead.
  m_state.m_bPackage = 0;
  m_state.m_pConnection = server;
  // Starts as true so that the test fails if the resource call never comes. That call is made for
  // lib.dll while archive 0-0 is being worked on, when a data.zip would be there to see.
  bool written = true;
  m_host.duringCall = [&](const std::string& call) {
    if (call.rfind("resources: ", 0) == 0) written = fs::exists(dataZip());
  };
  ASSERT_EQ(pass(), 0) << m_state.m_strError;
  EXPECT_FALSE(written);
  EXPECT_EQ(readText(placed(1)), m_product.files[1].data);

  m_product.files[0].replaceMode = 0;
  m_state.m_aFileLines[0] = m_product.fileLine(0);
  // The served bytes, their digest and the size in the archive line have to change together, or an
  // earlier check would fail instead of the one under test.
  const auto serveArchive0 = [&](const std::string& bytes) {
    served["0-0.zip"] = bytes;
    serve();
    m_state.m_aArchiveLines[0] = "$0,0," + std::to_string(bytes.size()) + ",0,0\n";
    scanInstalled(m_state);
  };
  // Bytes that match their digest but are no archive, and an empty entry.
  for (const std::string& bytes : {std::string(300, 'x'), std::string()}) {
    serveArchive0(bytes);
    EXPECT_EQ(pass(), -18);
    EXPECT_EQ(m_state.m_strError, formatMessage(kMsgCannotUnzip, "0-0.zip", "*.*", kUnzipNotAnArchive));
  }
  // An item whose data does not match its directory record: the entry and the target are named.
  std::vector<BuildItem> items;
  for (std::size_t i : {0, 1, 3}) {
    BuildItem item;
    item.name = i == 0 ? "InstallDir/app.exe" : i == 1 ? "InstallDir/sub/deep/lib.dll" : "InstallDir/fr.txt";
    item.data = m_product.files[i].data;
    items.push_back(item);
  }
  items[0].claimedCrc = 0x12345678;
  serveArchive0(buildZip(items));
  EXPECT_EQ(pass(), -21);
  // With an empty target the message contains "()". Comparing the text before it checks the
  // wording and the entry name; the next check covers the end of the target path and the error
  // number.
  const std::string head = formatMessage(kMsgCannotUnzip, "0-0.zip", "", kUnzipCrcMismatch);
  EXPECT_EQ(m_state.m_strError.substr(0, head.find("()")), head.substr(0, head.find("()")));
  EXPECT_NE(m_state.m_strError.find("app.exe) (error " + std::to_string(kUnzipCrcMismatch) + ")"), std::string::npos)
      << m_state.m_strError;
  EXPECT_EQ(readText(placed(0)), m_product.files[0].data);

  serveArchive0(m_archives["0-0.zip"]);
  fs::remove_all(work());
  ASSERT_EQ(pass(), 0) << m_state.m_strError;
  EXPECT_EQ(readText(placed(0)), m_product.files[0].data);
  EXPECT_FALSE(fs::exists(work()));
}

TEST_F(FeaturePassTest, PackageArchiveIsReadInPlace) {
  m_product.files[1].transferResources = 1;
  build();
  bool present = true;
  m_host.duringCall = [&](const std::string& call) {
    if (call.rfind("resources: ", 0) == 0) present = fs::exists(dataZip());
  };
  ASSERT_EQ(pass(), 0) << m_state.m_strError;
  EXPECT_FALSE(present);

  // A package cut short: the entry the directory names is not all there.
  std::filesystem::resize_file(setup(), m_state.m_aEntryOffset[0] + 10);
  m_product.files[0].replaceMode = 0;
  // Replaces the line alone, because build() would write the executable again at its full length.
  m_state.m_aFileLines[0] = m_product.fileLine(0);
  EXPECT_EQ(pass(), -18);
  EXPECT_EQ(m_state.m_strError, formatMessage(kMsgCannotUnzip, "0-0.zip", "*.*", kUnzipCannotOpenArchive));
}

// Memory that runs out while an archive is read is told as such, not as a damaged archive.
TEST_F(FeaturePassTest, OutOfMemoryInTheArchiveServiceGivesMessage7) {
  build();
  m_state.m_strError.clear();
  {
    // big.bin's 200 000 bytes need buffers of that size; the rest fit below.
    const RefusedAllocations refusal(150000);
    // A count above zero shows that the run really met the limit, so the negative result is not
    // from some other failure. The checks after this block need to allocate again, so they stay
    // outside it.
    EXPECT_LT(pass(), 0);
    EXPECT_GT(refusal.refused(), 0u);
  }
  EXPECT_EQ(m_state.m_strError, loadMessage(kMsgMemoryError));
  EXPECT_FALSE(fs::exists(placed(2)));
  EXPECT_TRUE(strayFiles().empty());
  EXPECT_FALSE(fs::exists(dataZip()));
}

TEST_F(FeaturePassTest, StatusAndBarsWhileWorking) {
  m_product.files[1].transferResources = 1;  // lib.dll, the second of two files of archive 0-0 in English
  build();
  m_host.observed = &m_state;
  ASSERT_EQ(pass(), 0) << m_state.m_strError;
  // Exactly one snapshot means one call to the host: the resource step of lib.dll. app.exe is
  // recorded to be run, not started by the pass.
  ASSERT_EQ(m_host.snapshots.size(), 1u);
  EXPECT_EQ(m_host.snapshots[0].status, loadMessage(kMsgUnzipping));
  EXPECT_EQ(m_host.snapshots[0].step, 50);   // app.exe placed: 1 of 2
  EXPECT_EQ(m_host.snapshots[0].total, 20);  // no archive line finished yet

  // Removal: the removal program runs while its file is still there, with the bars of the lines before it.
  scanInstalled(m_state);
  m_choice.selected = {1, 0};
  m_host.snapshots.clear();
  // Starts as false, so a removal program that is never called fails the test.
  bool present = false;
  m_host.duringCall = [&](const std::string& call) {
    if (call.rfind("run: ", 0) == 0) present = fs::exists(placed(4));
  };
  ASSERT_EQ(pass(), 0);
  EXPECT_TRUE(present);
  ASSERT_EQ(m_host.snapshots.size(), 1u);
  EXPECT_EQ(m_host.snapshots[0].status, loadMessage(kMsgDeleting));
  EXPECT_EQ(m_host.snapshots[0].step, removalProgress(3, 6));  // ex1.txt is line 4 of 6
  EXPECT_EQ(m_host.snapshots[0].total, 90);
}

TEST_F(FeaturePassTest, ResourceStepOnPlacedFile) {
  m_product.files[1].transferResources = 1;
  build();
  // The negative answer of the host must come back unchanged as the result of the pass.
  m_host.resourceResult = -101;
  EXPECT_EQ(pass(), -101);
  const std::string target = filePathOf(m_state, "<InstallDir>\\sub\\deep", "lib.dll");
  EXPECT_NE(std::find(m_host.calls.begin(), m_host.calls.end(), "resources: " + target + " 1"), m_host.calls.end());
  EXPECT_FALSE(fs::exists(placed(1)));  // the failed run puts back what it placed
  EXPECT_FALSE(fs::exists(dataZip()));
}
