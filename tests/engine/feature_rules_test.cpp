// The feature pass's and the finishing steps' decisions as tables: the replace
// decision, the item choice over names as the pass lists them, the bars, the
// shortcut and run entries, what a removal touches, and the uninstall entry.
#include <gtest/gtest.h>

#include <cstdio>

#include "feature_pass.h"
#include "filelist.h"
#include "finish.h"
#include "item_choice.h"
#include "entry_columns.h"
#include "feature_product.h"
#include "placement.h"
#include "removal.h"
#include "recording_host.h"
#include "settled_pass.h"
#include "wallclock.h"

namespace {

// Split by timeFields this gives "5ec1f000,01d7109a", so the low half comes first in a line
// although the constant shows it last.
constexpr uint64_t kRecorded = 0x01d7109a5ec1f000ull;  // 2021-03-04, a wall-clock time

// Formats a time as the two hexadecimal fields used in file lines and scan records, low 32 bits
// first. Both halves are zero-padded to eight digits, so the text takes 17 characters plus the
// terminator and fits the buffer.
std::string timeFields(uint64_t time) {
  char text[24];
  std::snprintf(text, sizeof text, "%8.8x,%8.8x", static_cast<unsigned>(time & 0xFFFFFFFFu),
                static_cast<unsigned>(time >> 32));
  return text;
}

// Builds a file line whose only varying part is the replace mode, the twenty-first field. The
// comma after the mode matters: a line that ends straight after its mode is treated as cut short,
// as the last case of ReplaceDecision shows.
std::string fileLineWithMode(int replaceMode) {
  return "0,0,0,<InstallDir>,a.dll,10," + timeFields(kRecorded) + ",,0,,,,0,0,0,0,,0,," +
         std::to_string(replaceMode) + ",\n";
}

// The record of an installed copy whose wall-clock time is `wallClock`.
std::string installedRecord(uint64_t wallClock) { return "10," + timeFields(wallClockToUtc(wallClock)) + "\n"; }

// Sets only the installation directory. Everything else keeps its default, so a test that depends
// on another member has to set it itself.
InstallationState stateIn(const std::string& installDir) {
  InstallationState state;
  state.setInstallDir(installDir);
  return state;
}

}  // namespace

// An empty record means that no copy is installed, and the file is then needed whatever its mode.
// With a record, mode 0 replaces, mode 1 keeps, mode 2 compares times and an unlisted mode such as
// 3 keeps. Records without times or with the marker time count as needing the file, even under
// mode 1 for the latter.
TEST(FeatureRules, ReplaceDecision) {
  struct Case {
    const char* what;
    std::string line;
    std::string record;
    bool needed;
  };
  // Offsets are in FILETIME units of 100 ns: 864000000000 is a day, 36000000000 an hour and 10000
  // a millisecond. The last row has an installed copy of the same age, which mode 2 would keep.
  // Its expected true shows that a "2" without its closing comma is not read as mode 2.
  const Case cases[] = {
      {"not installed, never replaced", fileLineWithMode(1), "", true},
      {"not installed, if older", fileLineWithMode(2), "", true},
      {"always, same time", fileLineWithMode(0), installedRecord(kRecorded), true},
      {"never, a day older", fileLineWithMode(1), installedRecord(kRecorded - 864000000000ull), false},
      {"if older, same time", fileLineWithMode(2), installedRecord(kRecorded), false},
      {"if older, 5000 x 100 ns older", fileLineWithMode(2), installedRecord(kRecorded - 5000), false},
      {"if older, 9999 x 100 ns older", fileLineWithMode(2), installedRecord(kRecorded - 9999), false},
      {"if older, 10000 x 100 ns older", fileLineWithMode(2), installedRecord(kRecorded - 10000), true},
      {"if older, an hour newer", fileLineWithMode(2), installedRecord(kRecorded + 36000000000ull), false},
      {"another mode, a day older", fileLineWithMode(3), installedRecord(kRecorded - 864000000000ull), false},
      {"record without its times", fileLineWithMode(2), "10\n", true},
      // A file cut short while it was written still carries the marker time.
      {"never, left unfinished", fileLineWithMode(1), "10," + timeFields(kMarkerTime) + "\n", true},
      {"line cut before the mode", "0,0,0,<InstallDir>,a.dll,10," + timeFields(kRecorded) + ",,0,,,,0,0,0,0,,0,,2",
       installedRecord(kRecorded), true},
  };
  for (const Case& c : cases) {
    // Set afresh for each row and not checked afterwards; only the returned decision is under test
    // here.
    int missing = 0;
    EXPECT_EQ(isNeeded(c.line, c.record, missing), c.needed) << c.what;
  }
}

TEST(FeatureRules, OlderByWholeMillisecondsOnly) {
  // 9999 / 10000 gives 0 whole milliseconds, so the copy does not count as older; one unit more
  // gives 1 and it does.
  EXPECT_FALSE(isOlderThanRecorded(kRecorded - 9999, kRecorded));  // truncated toward zero
  EXPECT_TRUE(isOlderThanRecorded(kRecorded - 10000, kRecorded));
  // The gap here is about 1.3e13 milliseconds, far beyond 32 bits, so a difference narrowed to an
  // int could come out with the wrong sign.
  EXPECT_TRUE(isOlderThanRecorded(0, kRecorded));
  // A copy newer by a single unit guards against unsigned subtraction, which would wrap round to a
  // huge age and report the copy as older.
  EXPECT_FALSE(isOlderThanRecorded(kRecorded + 1, kRecorded));
}

// The result is an index into the stored names, or -1. The file name must match, and the directory
// then decides between equals: for sub\a.dll, "y/sub/a.dll" wins over "x/bin/a.dll". When neither
// candidate lies in sub, the first is taken. Upper and lower case are treated alike, and a bare
// "readme.txt" with no directory before it is not accepted.
TEST(FeatureRules, ItemChoiceOverListedNames) {
  struct Case {
    const char* directory;
    const char* fileName;
    std::vector<std::string> stored;  // names as the archive stores them
    int chosen;
  };
  const Case cases[] = {
      {"<InstallDir>", "readme.txt", {"pkg/readme.txt"}, 0},
      {"<InstallDir>", "readme.txt", {"readme.txt"}, -1},
      {"<INSTALLDIR>\\sub", "a.dll", {"x/bin/a.dll", "y/sub/a.dll"}, 1},
      {"<InstallDir>/sub", "a.dll", {"p/a.dll", "q/a.dll"}, 0},
      {"<InstallDir>\\sub", "A.DLL", {"other/b.dll", "Sub/a.dll"}, 1},
  };
  for (const Case& c : cases) {
    std::vector<std::string> items;
    // Stored names go through itemChoiceName first because matchItem expects them in the form in
    // which the pass lists them, not as raw archive entries.
    for (const std::string& name : c.stored) items.push_back(itemChoiceName(name));
    EXPECT_EQ(matchItem(itemPathOf(c.directory, c.fileName), items), c.chosen) << c.directory << " " << c.fileName;
  }
}

TEST(FeatureRules, Bars) {
  // Total bar after archive line a of 4, with 1 of 3 selected features done.
  EXPECT_EQ(totalAfterArchiveLine(0, 4, 0, 2), 20);
  // The expected values fit 20, plus 10 * line / lines, plus 70 * done / selected, in integer
  // division. Here 30 / 4 gives 7, and no finished feature adds 0.
  EXPECT_EQ(totalAfterArchiveLine(3, 4, 0, 2), 27);
  // Adding the fractions before truncating would give 20 + 6.67 + 23.33 = 50, so merging the
  // divisions changes the bar.
  EXPECT_EQ(totalAfterArchiveLine(2, 3, 1, 3), 49);  // 20 + 6 + 23: each quotient on its own
  EXPECT_EQ(totalAfterFeature(1, 3), 43);
  // The features end at 90, which leaves the last tenth of the total bar for what follows them.
  EXPECT_EQ(totalAfterFeature(3, 3), 90);
  EXPECT_EQ(listingProgress(0, 7), 0);
  // Listing counts the lines before the current one: index 6 of 7 gives 600 / 7 = 85, so this bar
  // does not reach 100 by itself.
  EXPECT_EQ(listingProgress(6, 7), 85);
  // Extraction includes the current item, unlike listing and removal: index 0 of 3 already shows
  // 33 and index 2 shows 100.
  EXPECT_EQ(extractionProgress(0, 3), 33);
  EXPECT_EQ(extractionProgress(2, 3), 100);
  EXPECT_EQ(removalProgress(0, 4), 0);
  EXPECT_EQ(removalProgress(3, 4), 75);
}

TEST(FeatureRules, NamesAndPaths) {
  const InstallationState state = stateIn("C:\\Apps\\Demo");
  // The numbers enter the name in argument order and without padding, in the same "%u-%u.zip" form
  // that keys the product's archives.
  EXPECT_EQ(archiveEntryName(2, 0), "2-0.zip");
}

// One condition for the links an installation makes and those a removal takes
// away, so that every link made is also removed, a desktop one without folders included.
TEST(FeatureRules, ShortcutConditions) {
  struct Case {
    const char *name, *folder, *subfolder;
    bool programsMenu, desktop, recorded;
  };
  // A link needs a name in any case. The programs menu also needs both folder and subfolder, while
  // the desktop needs neither. So "App" in "Acme" with no subfolder fails for the menu alone but
  // qualifies once the desktop is asked for too.
  const Case cases[] = {
      {"", "Acme", "Demo", true, true, false},
      {"App", "", "", false, true, true},
      {"App", "Acme", "Demo", true, false, true},
      {"App", "Acme", "", true, false, false},
      {"App", "Acme", "Demo", false, false, false},
      {"App", "Acme", "Demo", false, true, true},
      {"App", "Acme", "", true, true, true},
  };
  for (const Case& c : cases)
    EXPECT_EQ(shortcutQualifies(c.name, c.folder, c.subfolder, c.programsMenu, c.desktop), c.recorded)
        << c.name << "|" << c.folder << "|" << c.subfolder << " " << c.programsMenu << c.desktop;
}

TEST(FeatureRules, ShortcutEntryResolvedAndExpanded) {
  InstallationState state = stateIn("C:\\Apps\\Demo");
  const std::string line =
      "0,0,0,<InstallDir>\\bin,viewer.exe,1,0,0,,0,Visionneuse[FR]|Viewer,Acme,Viewer,1,1,0,0,,0,,0,\n";
  // Language 5 selects the part tagged [FR], and language 1 falls back to the untagged "Viewer".
  // The last argument ends up in forInstall, which tells links to be made from links to be taken
  // away.
  recordShortcutEntry(state, line, 5, true);
  recordShortcutEntry(state, line, 1, false);
  recordShortcutEntry(state, "0,0,0,<InstallDir>,a.exe,1,0,0,,0,App,Acme,Viewer,1\n", 1, true);  // cut line
  // Three calls leave two entries: the third line stops at its programs menu field, before the
  // desktop one, and is dropped whole instead of being recorded with a default.
  ASSERT_EQ(state.m_aShortcutEntries.size(), 2u);
  EXPECT_EQ(state.m_aShortcutEntries[0].shortcutName, "Visionneuse");
  EXPECT_EQ(state.m_aShortcutEntries[1].shortcutName, "Viewer");
  EXPECT_EQ(state.m_aShortcutEntries[0].target, "C:\\Apps\\Demo\\bin\\viewer.exe");
  EXPECT_EQ(state.m_aShortcutEntries[1].shortcutFolder, "Acme");
  EXPECT_EQ(state.m_aShortcutEntries[1].shortcutSubfolder, "Viewer");
  EXPECT_EQ(column(state.m_aShortcutEntries, &ShortcutEntry::programsMenu), (std::vector<bool>{true, true}));
  EXPECT_EQ(column(state.m_aShortcutEntries, &ShortcutEntry::desktop), (std::vector<bool>{true, true}));
  EXPECT_EQ(column(state.m_aShortcutEntries, &ShortcutEntry::forInstall), (std::vector<bool>{true, false}));
}

// A file is recorded when its seventeenth field is not zero, so both 1 and 2 count, while
// never.exe is left out although it has arguments. A line cut after that field still yields an
// entry, with empty arguments.
TEST(FeatureRules, RunEntries) {
  InstallationState state = stateIn("C:\\Apps\\Demo");
  recordRunEntry(state, "0,0,0,<InstallDir>,port.exe,1,0,0,,0,,,,0,0,0,1,+<InstallDir>port.sys,0,,0,\n");
  recordRunEntry(state, "0,0,0,<InstallDir>\\bin,plain.exe,1,0,0,,0,,,,0,0,0,2,,0,,0,\n");
  recordRunEntry(state, "0,0,0,<InstallDir>,cut.exe,1,0,0,,0,,,,0,0,0,1,");  // arguments missing
  recordRunEntry(state, "0,0,0,<InstallDir>,never.exe,1,0,0,,0,,,,0,0,0,0,x,0,,0,\n");
  EXPECT_EQ(column(state.m_aRunEntries, &RunEntry::program), (std::vector<std::string>{"C:\\Apps\\Demo\\port.exe",
                                                            "C:\\Apps\\Demo\\bin\\plain.exe",
                                                            "C:\\Apps\\Demo\\cut.exe"}));
  EXPECT_EQ(column(state.m_aRunEntries, &RunEntry::programName), (std::vector<std::string>{"port.exe", "plain.exe", "cut.exe"}));
  // The line has no separator between <InstallDir> and port.sys, yet the expanded argument has
  // one. The leading "+" passes through unchanged.
  EXPECT_EQ(column(state.m_aRunEntries, &RunEntry::arguments), (std::vector<std::string>{"+C:\\Apps\\Demo\\port.sys", "", ""}));
}

TEST(FeatureRules, Removable) {
  struct Case {
    const char* what;
    const char* line;
    const char* record;
    unsigned feature;
    uint32_t language;
    bool removable;
  };
  // Each false row spoils one condition of the first: an empty scan record, another feature,
  // another language or no file name. An empty or absent language field stands for every language,
  // so a line that ends after its file name can still be removed.
  const Case cases[] = {
      {"found, every language", "1,0,0,<InstallDir>,a.txt,1,0,0,,0,,,,0,0,0,0,,0,,0,\n", "1,0,0\n", 1, 1, true},
      {"not found by the scan", "1,0,0,<InstallDir>,a.txt,1,0,0,,0,,,,0,0,0,0,,0,,0,\n", "", 1, 1, false},
      {"another feature", "1,0,0,<InstallDir>,a.txt,1,0,0,,0,,,,0,0,0,0,,0,,0,\n", "1,0,0\n", 0, 1, false},
      {"another language", "1,0,0,<InstallDir>,a.txt,1,0,0,[5],0,,,,0,0,0,0,,0,,0,\n", "1,0,0\n", 1, 1, false},
      {"its language", "1,0,0,<InstallDir>,a.txt,1,0,0,[FR],0,,,,0,0,0,0,,0,,0,\n", "1,0,0\n", 1, 5, true},
      {"no language field", "1,0,0,<InstallDir>,a.txt\n", "1,0,0\n", 1, 5, true},
      {"no file name", "1,0,0,<InstallDir>\n", "1,0,0\n", 1, 1, false},
  };
  for (const Case& c : cases) EXPECT_EQ(isRemovable(c.line, c.record, c.feature, c.language), c.removable) << c.what;
}

TEST(RemovalRules, OnlyTheRemovalBitAsksForARestart) {
  // The last row starts with a restart already pending: removing a file without the removal bit
  // must not clear it.
  const struct {
    int flags;
    int before;
    int after;
  } cases[] = {
      {0, 0, 0},
      {FeatureRecord::kRestartAfterInstall, 0, 0},
      {FeatureRecord::kRestartAfterRemoval, 0, 1},
      {FeatureRecord::kRestartAfterInstall | FeatureRecord::kRestartAfterRemoval, 0, 1},
      {0, 1, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.flags);
    // Directory, state, host and placement are new for each row, so neither a deleted file nor a
    // restart flag carries over into the next one.
    TemporaryDirectory temp;
    writeText(temp.path() / "upper" / "other.txt", "stays");
    writeText(temp.path() / "upper" / "file.txt", "goes");
    InstallationState state;
    state.m_bRestartNeeded = c.before;
    RecordingHost host;
    LoggedPlacement placement(host);
    EXPECT_EQ(deleteRemovedFile(state, placement.placement(), (temp.path() / "upper" / "file.txt").string(), c.flags,
                                temp.path().string()),
              kRemoveDone);
    EXPECT_FALSE(std::filesystem::exists(temp.path() / "upper" / "file.txt"));
    placement.placement().commit();
    // Counted after commit() and over all entries, not by name, so anything left beside other.txt
    // under another name would fail the test as well.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(temp.path() / "upper"), {}), 1);
    EXPECT_EQ(state.m_bRestartNeeded, c.after);
  }
}

TEST(RemovalRules, AMissingFileFailsAndAsksForNoRestart) {
  TemporaryDirectory temp;
  std::filesystem::create_directories(temp.path() / "upper" / "empty");
  // Starting from 0 shows that the failure does not set the flag despite the removal bit; starting
  // from 1 shows that it does not clear it either.
  for (int before : {0, 1}) {
    InstallationState state;
    state.m_bRestartNeeded = before;
    RecordingHost host;
    LoggedPlacement placement(host);
    const std::string missing = (temp.path() / "upper" / "empty" / "missing.txt").string();
    EXPECT_EQ(deleteRemovedFile(state, placement.placement(), missing, FeatureRecord::kRestartAfterRemoval,
                                temp.path().string()),
              kRemoveFailed);
    EXPECT_FALSE(placement.placement().changed());
    EXPECT_EQ(state.m_bRestartNeeded, before);
  }
  // A failed removal must not tidy up: the directory stays even though it is empty.
  EXPECT_TRUE(std::filesystem::exists(temp.path() / "upper" / "empty"));
}

TEST(FinishRules, UninstallEntry) {
  InstallationState state = stateIn("C:\\Program Files\\Demo");
  state.m_strProduct = "Demo";
  state.m_strVersion = "2.1";
  state.m_strCompany = "Acme";
  state.m_aFeatureLines = {"#0,Main,1,-1,0\n", "#1,Extras,2,-1,0\n"};
  // Only a.exe and b.dll count for every choice made below. The others depend on the language
  // field, on the system field (32768 for x64.dll) and on the feature number.
  state.m_aFileLines = {
      "0,0,0,<InstallDir>,a.exe,1000,0,0,,0,,,,0,0,0,0,,0,,0,\n",
      "0,0,1,<InstallDir>,b.dll,1500,0,0,,0,,,,0,0,0,0,,0,,0,\n",
      "0,0,2,<InstallDir>,fr.txt,9000,0,0,[FR],0,,,,0,0,0,0,,0,,0,\n",
      "0,0,3,<InstallDir>,x64.dll,9000,0,0,,0,,,,0,0,32768,0,,0,,0,\n",
      "1,0,0,<InstallDir>,extra.bin,2048,0,0,,0,,,,0,0,0,0,,0,,0,\n",
  };
  OptionsChoice choice;
  // Indexed by feature number: Main is chosen and Extras is not.
  choice.selected = {1, 0};
  choice.language = 5;
  UninstallEntry entry = uninstallEntryFor(state, choice);
  EXPECT_EQ(entry.keyName, "Demo2.1");
  EXPECT_EQ(entry.displayName, "Demo V2.1 (c)Acme");
  // The directory may contain spaces without quotes here because nothing follows it. The 5 before
  // it is the chosen language.
  EXPECT_EQ(entry.uninstallString, "\"C:\\Program Files\\Demo\\voxasetup.exe\" /uninstall=5,C:\\Program Files\\Demo");
  // Quoted, so that the switch after it is not taken for part of the directory.
  EXPECT_EQ(entry.quietUninstallString,
            "\"C:\\Program Files\\Demo\\voxasetup.exe\" /uninstall=5,\"C:\\Program Files\\Demo\" /quiet");
  EXPECT_EQ(entry.displayVersion, "2.1");
  EXPECT_EQ(entry.publisher, "Acme");
  EXPECT_EQ(entry.installLocation, "C:\\Program Files\\Demo");
  EXPECT_EQ(entry.displayIcon, "C:\\Program Files\\Demo\\voxasetup.exe");
  // Partial kilobytes round up. Counting x64.dll too would give 20500 bytes and 21, and counting
  // extra.bin would give 13548 bytes and 14.
  EXPECT_EQ(entry.estimatedSizeKb, 12u);  // 11500 bytes: the French file, no 64-bit one, no extras
  choice.language = 1;
  // Without the French file 2500 bytes remain, which round up to 3.
  EXPECT_EQ(uninstallEntryFor(state, choice).estimatedSizeKb, 3u);
  // Must equal the keyName of the entry, or a removal would look for a key other than the one
  // registered.
  EXPECT_EQ(uninstallKeyName(state), "Demo2.1");
}

// For a package the copy stops where the entries begin, so the uninstaller holds the executable
// image without the archives. An offset of 9000 in a file of 5000 bytes is limited to the file's
// own length.
TEST(FinishRules, UninstallerCopyLength) {
  InstallationState state;
  EXPECT_EQ(uninstallerCopyLength(state, 5000), 5000u);  // web installation: the whole file
  state.m_bPackage = 1;
  state.m_aEntryOffset = {1000, 3000};
  EXPECT_EQ(uninstallerCopyLength(state, 5000), 1000u);
  state.m_aEntryOffset = {9000};
  EXPECT_EQ(uninstallerCopyLength(state, 5000), 5000u);
}
