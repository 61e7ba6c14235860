// The installed-state scan and feature sizes: size texts, records, each
// feature's sums and status, the disk-space total, how rows look, the request
// counters and the scan loop driven by a site that answers from tables.
#include <atomic>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "catalogue.h"
#include "filelist.h"
#include "scan.h"

namespace {

// File times count units of 100 ns, so one second is 10,000,000 of them and one millisecond
// 10,000.
constexpr uint64_t kSecond = 10000000;
constexpr uint64_t kMillisecond = 10000;
constexpr uint64_t kTwoHours = 2 * 3600 * kSecond;
// Its low half is 5a3c1e20 and its high half 01d74b10, the two texts that file lines and records
// carry.
constexpr uint64_t kRecorded = 0x01d74b105a3c1e20ull;

// Installed copies are read two hours behind the recorded wall clock: a
// fixed zone, so a test does not depend on the machine's.
uint64_t twoHoursAhead(uint64_t utc) { return utc + kTwoHours; }

// Zero-padded to exactly eight digits, so the buffer needs nine bytes with the terminator.
std::string hex8(uint32_t value) {
  char text[9];
  std::snprintf(text, sizeof text, "%8.8x", value);
  return text;
}

// A file line as the packaging tool writes it.
std::string fileLineIn(const std::string& directory, unsigned feature, const std::string& name, uint32_t size,
                       const std::string& languages = "", unsigned systemMask = 0, uint64_t time = kRecorded) {
  // The low half of the time comes before the high half, the same order as in a record. Fields are
  // found by position, so a comma added or dropped here shifts all that follow.
  return std::to_string(feature) + ",0,0," + directory + "," + name + "," + std::to_string(size) + "," +
         hex8(static_cast<uint32_t>(time)) + "," + hex8(static_cast<uint32_t>(time >> 32)) + "," + languages +
         ",0,,,,0,0," + std::to_string(systemMask) + ",0,,0,,2,\n";
}

std::string fileLine(unsigned feature, const std::string& name, uint32_t size, const std::string& languages = "",
                     unsigned systemMask = 0, uint64_t time = kRecorded) {
  return fileLineIn("<InstallDir>", feature, name, size, languages, systemMask, time);
}

// Uses the real record writer, so expectations built with it compare content only; the text format
// itself is pinned by the record test below.
std::string record(uint32_t size, uint64_t utc) { return installedStateRecord({size, utc}); }

// Records pair with file lines by index, so there is one per line from the start, and an empty one
// means the file was not found. Tests that replace m_aFileLines later leave this vector to the
// scan.
InstallationState stateWith(const std::vector<std::string>& features, const std::vector<std::string>& files) {
  InstallationState state;
  state.m_strInstallDir = "C:\\Demo";
  state.m_aFeatureLines = features;
  state.m_aFileLines = files;
  state.m_aInstalledState.assign(files.size(), std::string());
  return state;
}

// Exactly 1 MB still shows in K, and one byte more switches to M. The tenth digit is not a plain
// cut: 1153024 bytes are 1.0996 M yet show 1.1, while 2097151, one byte under 2 M, shows 1.9 and
// not 2.0.
TEST(ScanTexts, SizesShowKilobytesUpToOneMegabyteThenOneTenthDigit) {
  const struct {
    uint32_t bytes;
    const char* text;
  } cases[] = {
      {0, "0 K"},         {1023, "0 K"},         {1024, "1 K"},
      {1048576, "1024 K"}, {1048577, "1.0 M"},    {1153024, "1.1 M"},
      {2097151, "1.9 M"},  {3145728, "3.0 M"},    {0xFFFFFFFFu, "4095.9 M"},
  };
  for (const auto& c : cases) EXPECT_EQ(formatSize(c.bytes), c.text) << c.bytes << " bytes";
}

TEST(ScanTexts, DiskSpacePutsTheSignBeforeTheMagnitude) {
  selectCatalogueLanguage(0);
  EXPECT_EQ(diskSpaceText(-3145728), "Necessary disk space : -3.0 M");
  EXPECT_EQ(diskSpaceText(-1024), "Necessary disk space : -1 K");
  EXPECT_EQ(diskSpaceText(0), "Necessary disk space : 0 K");
  // The magnitude 2147483648 does not fit a signed 32-bit integer, so it has to be formed
  // unsigned; negating the value as it stands would overflow.
  EXPECT_EQ(diskSpaceText(INT32_MIN), "Necessary disk space : -2048.0 M");
  selectCatalogueLanguage(1);
  EXPECT_EQ(diskSpaceText(1153024), "Espace disque nécessaire : 1.1 M");
  // The catalogue language is shared by the whole process, so it is set back for the tests that
  // follow.
  selectCatalogueLanguage(0);
}

// The low half is written first: 0x0000000100000002 gives 00000002, then 00000001. The largest
// size checks that it is printed unsigned.
TEST(ScanTexts, RecordHoldsSizeAndBothTimeHalvesAsEightHexDigits) {
  EXPECT_EQ(record(1234, kRecorded), "1234,5a3c1e20,01d74b10\n");
  EXPECT_EQ(record(0, 0x0000000100000002ull), "0,00000002,00000001\n");
  EXPECT_EQ(record(0xFFFFFFFFu, ~0ull), "4294967295,ffffffff,ffffffff\n");
}

// One feature with two files; the second's installed copy is set per case.
TEST(FeatureStatus, FollowsPresenceAndAgeOfEveryCountingFile) {
  const uint64_t sameTime = kRecorded - kTwoHours;  // reads as the recorded wall clock
  // An installed copy counts as older only from a full millisecond on; half a millisecond is let
  // pass. In the zone case the copy reads as kRecorded minus two hours, because the clock function
  // adds back two of the four subtracted.
  const struct {
    const char* what;
    bool present;
    uint64_t utc;
    unsigned status;
  } cases[] = {
      {"same time", true, sameTime, kMsgUpToDate},
      {"newer", true, sameTime + kSecond, kMsgUpToDate},
      {"half a millisecond older", true, sameTime - kMillisecond / 2, kMsgUpToDate},
      {"one millisecond older", true, sameTime - kMillisecond, kMsgMustBeUpdated},
      {"one second older", true, sameTime - kSecond, kMsgMustBeUpdated},
      {"older by the zone's offset (time read as UTC)", true, kRecorded - 2 * kTwoHours, kMsgMustBeUpdated},
      {"missing", false, 0, kMsgNotYetInstalled},
  };
  for (const auto& c : cases) {
    InstallationState state = stateWith({"#0,Main,0,-1,0\n"}, {fileLine(0, "a.exe", 100), fileLine(0, "b.dll", 50)});
    // The recorded size, 90, differs from the package's 100 although the file is up to date: the
    // status goes by presence and time, not by size.
    state.m_aInstalledState[0] = record(90, sameTime);
    if (c.present) state.m_aInstalledState[1] = record(40, c.utc);
    const FeatureSums sums = accumulateFeature(state, 0, 1, SystemProfile(), twoHoursAhead);
    EXPECT_EQ(featureStatusMessage(sums), c.status) << c.what;
    // The package sum is 100 + 50 whether or not b.dll is there. The installed sum is 90 + 40 =
    // 130, or 90 alone when it is missing.
    EXPECT_EQ(sums.packageSum, 150u) << c.what;
    EXPECT_EQ(sums.installedSum, c.present ? 130u : 90u) << c.what;
  }
}

TEST(FeatureStatus, CountsOnlyTheFeaturesApplicableLinesForLanguageAndSystem) {
  SystemProfile profile32;
  // Feature 1 has a French file of 2000, one of 4000 that counts here only on the 64-bit profile
  // and one of 8000 for everybody. The cut line and the blank one must add nothing, though the cut
  // one names feature 1 and a size of 16000.
  const InstallationState state = stateWith(
      {"#0,Main,0,-1,0\n", "#1,Docs,0,-1,0\n"},
      {fileLine(0, "main.exe", 1000), fileLine(1, "doc-fr.txt", 2000, "[FR]"), fileLine(1, "doc64.txt", 4000, "", 0x8001),
       fileLine(1, "doc-all.txt", 8000), "1,0,0,<InstallDir>,cut.txt,16000,0,0,,0\n", "\n"});
  // French on 32 bits gives 2000 + 8000, language 1 gives 8000 alone, and 64 bits then adds the
  // 4000.
  EXPECT_EQ(accumulateFeature(state, 1, 5, profile32, twoHoursAhead).packageSum, 10000u);
  EXPECT_EQ(accumulateFeature(state, 1, 1, profile32, twoHoursAhead).packageSum, 8000u);
  SystemProfile profile64;
  profile64.bitness = 64;
  EXPECT_EQ(accumulateFeature(state, 1, 1, profile64, twoHoursAhead).packageSum, 12000u);
  EXPECT_EQ(firstCountingFile(state, 1, 1, profile32), 3);
  EXPECT_EQ(firstCountingFile(state, 1, 5, profile32), 1);
  EXPECT_EQ(firstCountingFile(state, 2, 1, profile32), -1);
}

// With no counting file nothing is absent either, so the status must require something present;
// testing only for absent files would call this feature up to date.
TEST(FeatureStatus, NoFileForTheLanguageShowsNothingToInstallAndNotYetInstalled) {
  const InstallationState state = stateWith({"#0,French help,0,-1,0\n"}, {fileLine(0, "aide.chm", 5000, "[FR]")});
  const FeatureSums sums = accumulateFeature(state, 0, 1, SystemProfile(), twoHoursAhead);
  EXPECT_EQ(formatSize(sums.packageSum), "0 K");
  EXPECT_EQ(featureStatusMessage(sums), kMsgNotYetInstalled);
}

TEST(FeatureStatus, MalformedRecordReadsAsAbsent) {
  InstallationState state = stateWith({"#0,Main,0,-1,0\n"}, {fileLine(0, "a.exe", 100)});
  // Size and low time half are there but the high half is missing. A partial record must not count
  // as an installed file.
  state.m_aInstalledState[0] = "100,5a3c1e20";  // cut short
  EXPECT_EQ(featureStatusMessage(accumulateFeature(state, 0, 1, SystemProfile(), twoHoursAhead)), kMsgNotYetInstalled);
}

// A deselected feature contributes minus its installed sum and its package sum is ignored; a
// chosen one contributes package minus installed. Together that is -3145728 + 1048576 = -2097152.
TEST(DiskSpace, DeselectedFeatureSubtractsItsInstalledFilesAndChosenOnesAddWhatIsMissing) {
  FeatureSums deselected;
  deselected.packageSum = 5000000;
  deselected.installedSum = 3145728;
  FeatureSums chosen;
  chosen.packageSum = 2097152;
  chosen.installedSum = 1048576;
  selectCatalogueLanguage(0);
  EXPECT_EQ(diskSpaceText(addToPassTotal(0, deselected, true)), "Necessary disk space : -3.0 M");
  EXPECT_EQ(addToPassTotal(0, chosen, false), 1048576);
  EXPECT_EQ(addToPassTotal(addToPassTotal(0, deselected, true), chosen, false), -2097152);
  FeatureSums huge;
  huge.packageSum = 0x80000000u;
  EXPECT_EQ(addToPassTotal(0, huge, false), INT32_MIN) << "the total wraps at signed 32 bits";
}

TEST(FeatureRows, ImageAndIndentFollowStateAndLevel) {
  // The fields after the name are state and level. Each level from 0 up indents by ten spaces
  // more, so level 0 gives 10 and level 2 gives 30, while -1 and -2 give none. State 1 is required
  // only at level -1; in uninstall mode that same row starts not selected.
  const struct {
    const char* line;
    bool uninstall;
    RowImage image;
    const char* text;
  } cases[] = {
      {"#0,Core,1,-1,0\n", false, RowImage::kRequired, "Core"},
      {"#0,Core,3,-1,0\n", false, RowImage::kRequired, "Core"},
      {"#0,Core,1,0,0\n", false, RowImage::kSelected, "          Core"},
      {"#0,Extra,2,-1,0\n", false, RowImage::kSelected, "Extra"},
      {"#0,Extra,0,-1,0\n", false, RowImage::kNotSelected, "Extra"},
      {"#0,Extra,4,-1,0\n", false, RowImage::kNotSelected, "Extra"},
      {"#0,Deep,2,2,0\n", false, RowImage::kSelected, "                              Deep"},
      {"#0,Core,1,-1,0\n", true, RowImage::kNotSelected, "Core"},
      {"#0,Exemples[FR]|Examples,3,0,0\n", false, RowImage::kSelected, "          Examples"},
      {"#0,Odd,0,-2,0\n", false, RowImage::kNotSelected, "Odd"},
      {"#0,No restart field,0,-1\n", false, RowImage::kNotSelected, "No restart field"},
  };
  for (const auto& c : cases) {
    const FeatureRow row = featureRow(c.line, 1, c.uninstall);
    EXPECT_TRUE(row.shown) << c.line;
    EXPECT_EQ(row.text, c.text) << c.line;
    EXPECT_EQ(row.image, c.image) << c.line;
  }
  // The same line as in the table, read in language 5, takes the name marked [FR] instead of the
  // unmarked fallback.
  EXPECT_EQ(featureRow("#0,Exemples[FR]|Examples,3,0,0\n", 5, false).text, "          Exemples");
  EXPECT_FALSE(featureRow("#0,Cut,1\n", 1, false).shown);
  EXPECT_FALSE(featureRow("#0,Cut,1,-1", 1, false).shown) << "the level needs its separator";
  // Ten spaces for each level would overflow an int and exhaust memory here, so the indent has to
  // be capped.
  EXPECT_LE(featureRow("#0,Huge,0,2147483647,0\n", 1, false).text.size(), 300u);
}

// Requests that arrive during a pass collapse into a single further pass. Clearing to zero would
// lose a change made meanwhile, and subtracting one would repeat the pass for each of five quick
// changes.
TEST(Requests, SettlingClearsOneRequestAndKeepsOneWhenMoreArrived) {
  const struct {
    int raised;
    int settled;
  } cases[] = {{1, 0}, {2, 1}, {5, 1}};
  for (const auto& c : cases) {
    ScanRequests requests;
    for (int i = 0; i < c.raised; ++i) {
      requests.raiseSize();
      requests.raiseScan();
    }
    EXPECT_EQ(requests.settleSize(), c.settled);
    EXPECT_EQ(requests.settleScan(), c.settled);
    EXPECT_EQ(requests.size(), c.settled);
  }
}

// Answers the passes from tables; every call is recorded. Hooks let a test
// act as the user at a given point of a pass.
class TableSite : public ScanSite {
 public:
  std::map<std::string, InstalledFileInfo> m_disk;  // files by path
  std::set<std::string> m_folders;                  // folders inside the listed ones, by path
  // A feature without an entry has no row, which is how the cut feature line appears to the
  // passes.
  std::map<unsigned, RowImage> m_rows;
  bool m_bWindow = true;
  std::vector<std::string> m_aListings;
  std::map<unsigned, std::pair<std::string, std::string>> m_shown;
  std::vector<std::string> m_aDiskSpace;
  // Atomic because the test thread polls it while the loop thread counts; the other results are
  // plain and may be read only after the loop has been joined.
  std::atomic<int> m_nEnabled{0};
  // Both hooks run on the thread that makes the pass, in the middle of it: this one after the
  // listing is noted but before its entries are filled in.
  std::function<void(const std::string&)> m_onList;
  std::function<void(unsigned)> m_onShow;

  bool windowExists() override { return m_bWindow; }
  bool rowImage(unsigned feature, RowImage& image) override {
    auto row = m_rows.find(feature);
    if (row == m_rows.end()) return false;
    image = row->second;
    return true;
  }
  void showFeature(unsigned feature, const std::string& size, const std::string& status) override {
    m_shown[feature] = {size, status};
    if (m_onShow) m_onShow(feature);
  }
  void showDiskSpace(const std::string& text) override { m_aDiskSpace.push_back(text); }
  void enableButtons() override { ++m_nEnabled; }
  // Gives direct children only, files before folders and each group in path order, so expected
  // results can rely on the order. An empty folder and a missing one both return false.
  bool listFolder(const std::string& folder, std::vector<FolderEntry>& entries) override {
    m_aListings.push_back(folder);
    if (m_onList) m_onList(folder);
    entries.clear();
    for (const auto& file : m_disk)
      if (isIn(file.first, folder)) entries.push_back({file.first.substr(folder.size() + 1), false, file.second});
    for (const std::string& inner : m_folders)
      if (isIn(inner, folder)) entries.push_back({inner.substr(folder.size() + 1), true, {}});
    return !entries.empty();
  }
  // Returns at once instead of sleeping, so the loop spins until it sees a request or the stop.
  void waitForRequest() override { std::this_thread::yield(); }

 private:
  // True for a direct child: "C:\Demo\Data\top.dat" is in "C:\Demo\Data" but not in "C:\Demo",
  // because another backslash follows. The length check comes first and keeps the index in range.
  // The comparison heeds case, so a folder must be asked for as the tables spell it.
  static bool isIn(const std::string& path, const std::string& folder) {
    return path.size() > folder.size() + 1 && path.compare(0, folder.size(), folder) == 0 &&
           path[folder.size()] == '\\' && path.find('\\', folder.size() + 1) == std::string::npos;
  }
};

class ScanLoop : public ::testing::Test {
 protected:
  void SetUp() override { selectCatalogueLanguage(0); }

  // Feature 0 owns the first and the last file line, so its sums come out right only if the whole
  // list is searched. Language 1 leaves out aide.chm.
  InstallationState m_state = stateWith(
      {"#0,Core,1,-1,0\n", "#1,Help,2,0,0\n", "#2,Extras,0,-1,0\n"},
      {fileLine(0, "core.exe", 1048576), fileLine(1, "help-en.chm", 2048, "[EN]"), fileLine(1, "aide.chm", 4096, "[FR]"),
       fileLine(2, "extra.dat", 3145728), fileLine(0, "core.dll", 1024)});
  // Runs the loop on a thread of its own until it enables the buttons, then stops it.
  void runUntilButtonsEnabled() {
    std::thread loop([this] { runScanLoop(m_context); });
    while (m_site.m_nEnabled == 0) std::this_thread::yield();
    // The stop is followed by a join, so once this returns no other thread touches the site, the
    // state or the requests and a test may read them freely.
    m_requests.requestStop();
    loop.join();
  }

  TableSite m_site;
  ScanRequests m_requests;
  std::atomic<uint32_t> m_nLanguage{1};
  // Declared last because it is built from the members above it.
  ScanContext m_context{m_state, m_site, m_requests, m_nLanguage, SystemProfile(), twoHoursAhead};
};

TEST_F(ScanLoop, ScanPassRecordsEveryApplicableFileFoundAndLeavesTheRestEmpty) {
  m_site.m_disk["C:\\Demo\\core.exe"] = {1048576, kRecorded - kTwoHours};
  // Present on disk but French only, so under language 1 its record has to stay empty.
  m_site.m_disk["C:\\Demo\\aide.chm"] = {4096, kRecorded};
  SharedNumber progress;
  // A value the pass does not set here, so an untouched counter would show.
  progress = -1;
  m_requests.raiseScan();
  scanInstalledFiles(m_context, progress, 0, 100);
  EXPECT_EQ(m_site.m_aListings, (std::vector<std::string>{"C:\\Demo"})) << "one listing serves the folder's files";
  EXPECT_EQ(m_state.m_aInstalledState,
            (std::vector<std::string>{record(1048576, kRecorded - kTwoHours), "", "", "", ""}));
  // Five files share the range 0 to 100, so each is worth 20 and the fifth starts at 80.
  EXPECT_EQ(progress, 80) << "the value before the last file";
}

TEST_F(ScanLoop, LanguageChangedDuringAScanAbortsItAtTheNextFileAndScansAgainInTheNewLanguage) {
  m_site.m_disk["C:\\Demo\\aide.chm"] = {4096, kRecorded - kTwoHours};
  // Acts as a user who changes the language during the first listing. The second listing finds
  // language 5 already set and returns; without that check each scan would request another. The
  // language is stored before the requests, so a pass that sees them reads the new value.
  m_site.m_onList = [this](const std::string&) {
    if (m_nLanguage.load() == 5) return;
    m_nLanguage.store(5);
    m_requests.raiseScan();
    m_requests.raiseSize();
  };
  m_requests.raiseScan();
  m_requests.raiseSize();
  runUntilButtonsEnabled();
  EXPECT_EQ(m_site.m_aListings, (std::vector<std::string>{"C:\\Demo", "C:\\Demo"}))
      << "the scan after the change lists its folders anew";
  EXPECT_EQ(m_state.m_aInstalledState[2], record(4096, kRecorded - kTwoHours));
}

// Folders at any depth, each listed once however its files' lines spell it;
// names matched without regard to ASCII case; a folder named as the file, or a
// missing folder, leaves the file absent.
TEST_F(ScanLoop, EachFolderIsListedOnceAndNamesMatchAsWindowsComparesThem) {
  // The second and third lines spell one folder in two ways; it is listed once, in the spelling
  // met first. The two files in Gone check that a failed listing is remembered too and not tried
  // again for the second file.
  m_state.m_aFileLines = {fileLineIn("<InstallDir>", 0, "core.exe", 10),
                          fileLineIn("<InstallDir>\\Data\\Sub", 0, "a.dat", 20),
                          fileLineIn("<InstallDir>\\data\\SUB", 0, "b.DAT", 30),
                          fileLineIn("<InstallDir>\\Data\\Sub", 0, "named.dat", 40),
                          fileLineIn("<InstallDir>\\Gone", 0, "x.dat", 50),
                          fileLineIn("<InstallDir>\\Gone", 0, "y.dat", 60),
                          fileLineIn("<InstallDir>\\Data", 0, "top.dat", 70)};
  m_site.m_disk["C:\\Demo\\CORE.EXE"] = {10, kRecorded};
  m_site.m_disk["C:\\Demo\\Data\\Sub\\a.dat"] = {20, kRecorded - kSecond};
  m_site.m_disk["C:\\Demo\\Data\\Sub\\B.dat"] = {30, kRecorded + kSecond};
  // A size that uses all four bytes, to show that none of them is lost on the way into the record.
  m_site.m_disk["C:\\Demo\\Data\\top.dat"] = {0x12345678, kRecorded};
  m_site.m_folders = {"C:\\Demo\\Data", "C:\\Demo\\Data\\Sub", "C:\\Demo\\Data\\Sub\\named.dat"};
  SharedNumber progress;
  m_requests.raiseScan();
  scanInstalledFiles(m_context, progress, 0, 100);
  // In the order the file lines first need them, not by depth: Data comes last although its
  // subfolder was listed earlier.
  EXPECT_EQ(m_site.m_aListings, (std::vector<std::string>{"C:\\Demo", "C:\\Demo\\Data\\Sub", "C:\\Demo\\Gone",
                                                      "C:\\Demo\\Data"}));
  EXPECT_EQ(m_state.m_aInstalledState,
            (std::vector<std::string>{record(10, kRecorded), record(20, kRecorded - kSecond),
                                      record(30, kRecorded + kSecond), "", "", "", record(0x12345678, kRecorded)}));
  EXPECT_TRUE(m_state.m_aLeftovers.empty());
}

// Only files named as the placement names its own, in the folders listed, are
// taken for what a run cut short left; each scan finds them anew.
TEST_F(ScanLoop, LeftoversOfARunCutShortAreNotedFromTheListings) {
  m_state.m_aFileLines = {fileLineIn("<InstallDir>", 0, "core.exe", 10),
                          fileLineIn("<InstallDir>\\Data", 0, "a.dat", 20)};
  // Only the first two names qualify: ~vxs or ~vxk, then one or more digits, then .tmp and nothing
  // else. The others each break one part, such as no digits, another letter, a letter after the
  // digit, or text before or after.
  for (const char* name : {"~vxs3.tmp", "~vxk12.tmp", "~vxs.tmp", "~vxq1.tmp", "~vxs1.tmp.bak", "x~vxs1.tmp",
                           "~vxs1a.tmp", "~vxk1.txt"})
    m_site.m_disk[std::string("C:\\Demo\\") + name] = {1, kRecorded};
  m_site.m_disk["C:\\Demo\\Data\\~vxs1.tmp"] = {1, kRecorded};
  m_site.m_disk["C:\\Demo\\Other\\~vxs2.tmp"] = {1, kRecorded};  // a folder of no file of the list
  // The folder named ~vxk4.tmp must not be taken for a leftover file. Data is listed because a.dat
  // belongs there; Other has no file in the list and is never opened.
  m_site.m_folders = {"C:\\Demo\\Data", "C:\\Demo\\Other", "C:\\Demo\\~vxk4.tmp"};
  SharedNumber progress;
  // An entry of an earlier scan, which has to be gone afterwards because each scan starts the list
  // again.
  m_state.m_aLeftovers = {"C:\\Demo\\from-an-earlier-scan"};
  m_requests.raiseScan();
  scanInstalledFiles(m_context, progress, 0, 100);
  EXPECT_EQ(m_state.m_aLeftovers,
            (std::vector<std::string>{"C:\\Demo\\~vxk12.tmp", "C:\\Demo\\~vxs3.tmp", "C:\\Demo\\Data\\~vxs1.tmp"}));
}

TEST_F(ScanLoop, SizePassShowsEveryRowAndTheDiskSpaceThenEnablesTheButtons) {
  m_site.m_rows = {{0, RowImage::kRequired}, {1, RowImage::kSelected}, {2, RowImage::kNotSelected}};
  // This copy reads as exactly the recorded time, while core.dll below is a second older, and one
  // old file is enough to make the whole feature "Must be updated".
  m_site.m_disk["C:\\Demo\\core.exe"] = {1048576, kRecorded - kTwoHours};
  m_site.m_disk["C:\\Demo\\core.dll"] = {1024, kRecorded - kTwoHours - kSecond};
  m_site.m_disk["C:\\Demo\\extra.dat"] = {3145728, kRecorded};
  m_requests.raiseScan();
  m_requests.raiseSize();
  runUntilButtonsEnabled();
  EXPECT_EQ(m_site.m_shown[0], std::make_pair(std::string("1.0 M"), std::string("Must be updated")));
  EXPECT_EQ(m_site.m_shown[1], std::make_pair(std::string("2 K"), std::string("Not yet installed")));
  EXPECT_EQ(m_site.m_shown[2], std::make_pair(std::string("3.0 M"), std::string("Up to date")));
  // Feature 0 adds nothing, since its installed size equals the package's. The total is 2048 -
  // 3145728 = -3143680 bytes.
  EXPECT_EQ(m_site.m_aDiskSpace.back(), "Necessary disk space : -2.9 M") << "2 K to add, 3 M to remove";
  // The buttons come on once, after both requests have been settled, not once for each pass.
  EXPECT_EQ(m_site.m_nEnabled, 1);
  EXPECT_EQ(m_requests.size(), 0);
  EXPECT_EQ(m_requests.scan(), 0);
}

TEST_F(ScanLoop, SizePassCutShortShowsItsPartialTotalAndStopsAtTheNewerRequest) {
  m_site.m_rows = {{0, RowImage::kRequired}, {1, RowImage::kSelected}, {2, RowImage::kSelected}};
  // Raises a second size request while the first row is being shown, as a click in the middle of
  // the pass would.
  m_site.m_onShow = [this](unsigned feature) {
    if (feature == 0) m_requests.raiseSize();
  };
  m_requests.raiseSize();
  computeSizes(m_context);
  EXPECT_EQ(m_site.m_shown.size(), 1u);
  // Only feature 0 was counted, 1048576 + 1024 bytes with nothing installed. The partial total is
  // still shown; the pass for the newer request would replace it.
  EXPECT_EQ(m_site.m_aDiskSpace, (std::vector<std::string>{"Necessary disk space : 1.0 M"}));
}

// With no window the pass must neither write a row nor the total, even though the row table has an
// entry.
TEST_F(ScanLoop, GoneWindowLeavesRowsAndTextAlone) {
  m_site.m_rows = {{0, RowImage::kRequired}};
  m_site.m_bWindow = false;
  m_requests.raiseSize();
  computeSizes(m_context);
  EXPECT_TRUE(m_site.m_shown.empty());
  EXPECT_TRUE(m_site.m_aDiskSpace.empty());
}

TEST_F(ScanLoop, FeatureWithoutARowIsNeitherShownNorCounted) {
  m_site.m_rows = {{0, RowImage::kRequired}, {2, RowImage::kSelected}};
  m_requests.raiseSize();
  computeSizes(m_context);
  EXPECT_EQ(m_site.m_shown.count(1), 0u);
  // Features 0 and 2 need 1049600 + 3145728 = 4195328 bytes, just over 4 M.
  EXPECT_EQ(m_site.m_aDiskSpace.back(), "Necessary disk space : 4.0 M");
}

TEST_F(ScanLoop, StopEndsTheIdleLoop) {
  std::thread loop([this] { runScanLoop(m_context); });
  // May arrive before the loop's first check or while it is idle; both must end it, or the join
  // would hang.
  m_requests.requestStop();
  loop.join();
  EXPECT_TRUE(m_site.m_aListings.empty());
}

}  // namespace
