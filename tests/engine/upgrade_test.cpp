// The second run's decisions: which uninstall entry is the same product,
// where it lives, which features the choice starts with, which files a new
// version drops, whether a dropped file is still the one placed, and which
// shortcuts go.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>

#include "feature_product.h"
#include "shortcut_kinds.h"
#include "upgrade.h"

namespace fs = std::filesystem;

namespace {

// Fills the three fields the product matching reads: the key, the display name and the command.
UninstallEntry entry(const std::string& key, const std::string& displayName, const std::string& command) {
  UninstallEntry e;
  e.keyName = key;
  e.displayName = displayName;
  e.uninstallString = command;
  return e;
}

// Writes a file record with a fixed size of 10 and a fixed time, low half before high half. The
// shortcut argument holds five fields: name, folder, subfolder, then one flag for a programs link
// and one for a desktop link. Its default asks for no link.
std::string fileLine(unsigned feature, const std::string& directory, const std::string& name,
                     const std::string& languages = "", const std::string& shortcut = ",,,0,0") {
  // snprintf cuts a longer record instead of overrunning the array, so long names here would give
  // an incomplete line.
  char line[512];
  std::snprintf(line, sizeof line, "%u,0,0,%s,%s,10,00000000,01d70000,%s,0,%s,0,0,,0,,0,\n", feature,
                directory.c_str(), name.c_str(), languages.c_str(), shortcut.c_str());
  return line;
}

std::string names(const std::vector<ShortcutLink>& links) {
  std::string text;
  for (const ShortcutLink& link : links)
    text += (text.empty() ? "" : " ") + std::to_string(link.folderKind) + ":" + link.folder + "/" + link.subfolder +
            "/" + link.name;
  return text;
}

}  // namespace

// The program path may stand with or without quotes, and the switch is read in any case. An
// unquoted directory runs on through its spaces, while a quoted one ends at its closing quote, so
// a following /quiet is not taken into it. Without a directory, or with another installer's
// command, the reading fails.
TEST(Upgrade, UninstallCommandsAsThisInstallerWroteThem) {
  struct Case {
    const char* command;
    bool read;
    uint32_t language;
    const char* directory;
  } cases[] = {
      {"\"C:\\Apps\\Demo\\voxasetup.exe\" /uninstall=5,C:\\Apps\\Demo", true, 5, "C:\\Apps\\Demo"},
      {"C:\\Program Files\\Demo\\voxasetup.exe /UNINSTALL=1,C:\\Program Files\\Demo", true, 1,
       "C:\\Program Files\\Demo"},
      {"\"C:\\A\\voxasetup.exe\" /uninstall=2004,\"C:\\A B\" /quiet", true, 2004, "C:\\A B"},
      {"\"C:\\A\\voxasetup.exe\" /uninstall=5", false, 0, ""},
      {"\"C:\\A\\voxasetup.exe\" /uninstall=5,", false, 0, ""},
      {"MsiExec.exe /X{12345678-1234-1234-1234-123456789012}", false, 0, ""},
  };
  for (const Case& c : cases) {
    uint32_t language = 0;
    std::string directory;
    EXPECT_EQ(readUninstallCommand(c.command, language, directory), c.read) << c.command;
    // After a refusal the outputs are not compared, so nothing here promises what they hold.
    if (!c.read) continue;
    EXPECT_EQ(language, c.language) << c.command;
    EXPECT_EQ(directory, c.directory) << c.command;
  }
}

// The key must be the product name plus a version, and the display name must carry the same
// version between " V" and " (c)". "Upg2.0 beta" passes with the version "2.0 beta". "Upgrade1.0"
// begins with "Upg" too, but its display name does not continue with " V", so it is another
// product.
TEST(Upgrade, TheSameProductIsTheNameFollowedByTheVersionItsDisplayNameCarries) {
  // Every row uses the same valid command, so the key and display name alone decide the result.
  const std::string command = "\"C:\\Upg\\voxasetup.exe\" /uninstall=5,C:\\Upg";
  struct Case {
    UninstallEntry entry;
    bool same;
  } cases[] = {
      {entry("Upg1.0", "Upg V1.0 (c)Acme", command), true},
      {entry("Upg1.1", "Upg V1.1 (c)Société", command), true},
      {entry("Upg2.0 beta", "Upg V2.0 beta (c)Acme", command), true},
      {entry("Upgrade1.0", "Upgrade V1.0 (c)Acme", command), false},  // another product beginning alike
      {entry("Upg Pro1.0", "Upg Pro V1.0 (c)Acme", command), false},
      {entry("Upg1.0", "Upg V1.1 (c)Acme", command), false},           // key and name disagree
      {entry("Upg1.0", "Upg 1.0", command), false},
      {entry("{GUID}", "Upg V1.0 (c)Acme", command), false},
  };
  for (const Case& c : cases) EXPECT_EQ(isEntryOfProduct(c.entry, "Upg"), c.same) << c.entry.keyName;
  // An empty product name must match nothing, although this key and display name fit the pattern
  // around it.
  EXPECT_FALSE(isEntryOfProduct(entry("1.0", " V1.0 (c)Acme", command), ""));

  PreviousInstallation previous;
  // The backslash before the closing quote belongs to the path and does not escape the quote. It
  // is then dropped as a trailing separator, which gives D:\Upg.
  ASSERT_TRUE(previousInstallationOf(entry("Upg1.0", "Upg V1.0 (c)Acme", "\"C:\\x.exe\" /uninstall=5,\"D:\\Upg\\\" /quiet"),
                                     "Upg", previous));
  EXPECT_EQ(previous.keyName, "Upg1.0");
  EXPECT_EQ(previous.directory, "D:\\Upg");
  EXPECT_EQ(previous.language, 5u);
  // The names match here, but a command without /uninstall gives neither language nor directory,
  // so the entry is of no use as a previous installation.
  EXPECT_FALSE(previousInstallationOf(entry("Upg1.0", "Upg V1.0 (c)Acme", "\"C:\\x.exe\""), "Upg", previous));
}

// Case, the kind of slash and a trailing separator make no difference, but a common beginning is
// not enough. Two empty paths are not the same directory, so an unknown location cannot match
// another unknown one.
TEST(Upgrade, DirectoriesCompareAsWindowsNamesThem) {
  EXPECT_TRUE(sameDirectory("C:\\Apps\\Demo", "c:\\apps\\DEMO"));
  EXPECT_TRUE(sameDirectory("C:\\Apps\\Demo\\", "C:/Apps/Demo"));
  EXPECT_FALSE(sameDirectory("C:\\Apps\\Demo", "C:\\Apps\\Demo2"));
  EXPECT_FALSE(sameDirectory("C:\\Apps", "C:\\Apps\\Demo"));
  EXPECT_FALSE(sameDirectory("", ""));
}

// The result holds positions in the previous list, in ascending order. A file counts as named
// again when directory and name agree, whatever the case or kind of slash. Its language does not
// matter: LISEZ-MOI.txt moves from [FR] to [EN] and is still kept.
TEST(Upgrade, FilesTheNewListNoLongerNames) {
  InstallationState state;
  state.setInstallDir("C:\\Apps\\Demo");
  state.m_previous.found = true;
  state.m_previous.fileLines = {
      fileLine(0, "<InstallDir>", "demo.exe"),
      fileLine(0, "<InstallDir>\\docs", "Old Notes.txt"),                      // dropped
      fileLine(1, "<InstallDir>\\docs", "LISEZ-MOI.txt", "[FR]"),               // named again, in another case
      fileLine(1, "<InstallDir>\\docs\\fr", "guide.txt", "[FR]"),               // dropped (its language too)
      fileLine(0, "<InstallDir>/lib", "core.dll"),                              // named with a backslash now
      "0,0,0,<InstallDir>\n",                                                   // a cut line names no file
  };
  state.m_aFileLines = {
      fileLine(0, "<InstallDir>", "demo.exe"),
      fileLine(1, "<InstallDir>\\docs", "lisez-moi.txt", "[EN]"),
      fileLine(0, "<InstallDir>\\lib", "core.dll"),
      fileLine(0, "<InstallDir>", "new.txt"),
  };
  EXPECT_EQ(droppedFileLines(state), (std::vector<std::size_t>{1, 3}));
  // The same list drops nothing; as many lines, one of them another file, drop that one.
  state.m_aFileLines = state.m_previous.fileLines;
  EXPECT_EQ(droppedFileLines(state), std::vector<std::size_t>{});
  state.m_aFileLines[3] = fileLine(1, "<InstallDir>\\docs\\fr", "guide2.txt", "[FR]");
  EXPECT_EQ(droppedFileLines(state), std::vector<std::size_t>{3});
  // With an empty new list, all five files of the old one are dropped. Position 5 stays out
  // because its cut line names no file.
  state.m_aFileLines.clear();
  EXPECT_EQ(droppedFileLines(state), (std::vector<std::size_t>{0, 1, 2, 3, 4}));
}

// File times count in units of 100 nanoseconds, so 10000 units are one millisecond. A difference
// must stay below that, in either direction, for the file to count as unchanged.
TEST(Upgrade, ADroppedFileGoesOnlyWhileItIsTheFilePlaced) {
  const std::string line = fileLine(0, "<InstallDir>", "a.txt");  // recorded 0x01d70000:00000000
  // The record's high half, 01d70000, moved up by 32 bits, with a low half of zero.
  const uint64_t recorded = 0x01d7000000000000ull;
  EXPECT_TRUE(isStillPlaced(line, recorded));
  EXPECT_TRUE(isStillPlaced(line, recorded + 9999));    // under a millisecond
  EXPECT_FALSE(isStillPlaced(line, recorded + 10000));  // changed by the user since
  EXPECT_FALSE(isStillPlaced(line, recorded - 10000));
  EXPECT_FALSE(isStillPlaced(line, recorded + 20000000));
  // The line ends before its time fields, and without a recorded time the file cannot be shown to
  // be the one placed.
  EXPECT_FALSE(isStillPlaced("0,0,0,<InstallDir>,a.txt,10\n", recorded));  // no recorded time
}

// One record can yield two links: the programs link with its folders and the desktop link without
// them. The language picks the name, so code 5 gives "Démo" and code 1 gives "Demo".
TEST(Upgrade, LinksOfALineInItsLanguage) {
  const std::string both = fileLine(0, "<InstallDir>", "demo.exe", "", "Démo[FR]|Demo,Acme,Demo,1,1");
  EXPECT_EQ(names(linksOfFileLine(both, 5)), "23:Acme/Demo/Démo 0://Démo");
  EXPECT_EQ(names(linksOfFileLine(both, 1)), "23:Acme/Demo/Demo 0://Demo");
  const std::string desktopOnly = fileLine(0, "<InstallDir>", "demo.exe", "", "Demo,,,0,1");
  EXPECT_EQ(names(linksOfFileLine(desktopOnly, 1)), "0://Demo");
  const std::string french = fileLine(0, "<InstallDir>", "lisez.exe", "[FR]", "Lisez,Acme,Demo,1,0");
  EXPECT_EQ(names(linksOfFileLine(french, 5)), "23:Acme/Demo/Lisez");
  // The record is limited to French, so under English it makes no link even though its programs
  // flag is set.
  EXPECT_EQ(names(linksOfFileLine(french, 1)), "");
  EXPECT_EQ(names(linksOfFileLine(fileLine(0, "<InstallDir>", "x.exe"), 1)), "");
}

// Links are the same when kind and names agree in any case. "Tools" stays because the new version
// makes "tools" again, while "Démo" goes because "Demo" is a different name. "Manual" is listed
// twice but returned once, in its first spelling, and the order follows the stale list.
TEST(Upgrade, LinksToRemoveAreTheStaleOnesNotMadeAgain) {
  const std::vector<ShortcutLink> stale = {
      {kFolderCommonPrograms, "Acme", "Demo", "Démo"},
      {kFolderUserDesktop, "", "", "Démo"},
      {kFolderCommonPrograms, "Acme", "Demo", "Manual"},
      {kFolderCommonPrograms, "acme", "demo", "MANUAL"},  // the same link again
      {kFolderCommonPrograms, "Acme", "Demo", "Tools"},
  };
  const std::vector<ShortcutLink> kept = {
      {kFolderCommonPrograms, "ACME", "Demo", "tools"},
      {kFolderUserDesktop, "", "", "Demo"},
      {kFolderCommonPrograms, "Acme", "Demo", "Demo"},
  };
  EXPECT_EQ(names(linksToRemove(stale, kept)), "23:Acme/Demo/Démo 0://Démo 23:Acme/Demo/Manual");
  EXPECT_EQ(names(linksToRemove(stale, stale)), "");
}

TEST(Upgrade, TheChoiceStartsFromTheFeaturesInstalled) {
  TemporaryDirectory temp;
  InstallationState state;
  state.setInstallDir((temp.path() / "inst").string());
  // 0 required; 1 default, installed; 2 default, not installed (the user left it out);
  // 3 optional, installed; 4 optional, not installed; 5 default and new in this version;
  // 6 optional and new; 7 installed in French only, the language of the installation.
  state.m_aFeatureLines = {"#0,Core,1,-1,0\n",  "#1,Docs,2,-1,0\n",  "#2,Samples,2,-1,0\n", "#3,Extra,0,-1,0\n",
                           "#4,Tools,0,-1,0\n", "#5,Fresh,2,-1,0\n", "#6,Opt,0,-1,0\n",     "#7,Langue,0,-1,0\n"};
  state.m_previous.found = true;
  // "Langue" was number 5 and is number 7 now, while 5 has become the new "Fresh". Features
  // therefore have to be matched by name: matched by number, "Fresh" would look like an old
  // feature whose file is missing and would lose its default.
  state.m_previous.featureLines = {"#0,Core,1,-1,0\n", "#1,Docs,2,-1,0\n", "#2,Samples,2,-1,0\n",
                                   "#3,Extra,0,-1,0\n", "#4,Tools,0,-1,0\n", "#5,Langue,0,-1,0\n"};
  for (unsigned v = 0; v < 8; ++v) state.m_aFileLines.push_back(fileLine(v, "<InstallDir>", "f" + std::to_string(v)));
  state.m_aFileLines[7] = fileLine(7, "<InstallDir>", "f7", "[FR]");
  // Feature 7 ends up with two records, en7 for English and f7 for French, and just the French
  // file is created below.
  state.m_aFileLines.insert(state.m_aFileLines.begin() + 7, fileLine(7, "<InstallDir>", "en7", "[EN]"));
  // The files hold one byte although their records say 10, so being present is enough to count as
  // installed.
  for (const char* name : {"f0", "f1", "f3", "f7"}) writeText(temp.path() / "inst" / name, "x");
  const SystemProfile system;
  EXPECT_EQ(upgradeSelection(state, 5, system), (std::vector<int>{1, 1, 0, 1, 0, 1, 0, 1}));
  // In English, feature 7 is judged by en7, which does not exist, so its last place turns from 1
  // to 0. The other features have files without a language and keep their result.
  EXPECT_EQ(upgradeSelection(state, 1, system), (std::vector<int>{1, 1, 0, 1, 0, 1, 0, 0}));
}
