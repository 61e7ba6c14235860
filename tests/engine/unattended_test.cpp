/*
 * Covers a setup run that takes its answers from command-line switches instead of dialogs. The
 * tail of the command line is parsed into a RunSwitches. chooseUnattended then combines those
 * switches with the package's own lines into an OptionsChoice and may change the InstallationState
 * it is given. UnattendedHost wraps another host around that step: it answers or logs what would
 * need a user and hands other calls to the inner host, which these tests replace with a recording
 * one. The log's line format is checked as well, against a real file.
 */
#include <stdlib.h>

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "recording_host.h"
#include "run_log.h"
#include "unattended.h"
#include "unattended_host.h"

// Switch names match in any case, but values keep the case they were typed in, so "FR" comes back
// as "FR" and is resolved later against the languages on offer.
TEST(RunSwitches, ReadsEverySwitchWithoutRegardToCase) {
  RunSwitches s;
  std::string problem;
  // Quotes may enclose a whole value or one item of the comma list, and a space inside them does
  // not end the switch. The quotes themselves are not part of the parsed value.
  ASSERT_TRUE(parseRunSwitches("/QUIET /Passive /norestart /dir=\"C:\\Program Files\\Demo\" /lang=FR "
                               "/features=0,\"Extra tools\",3 /LOG=\"C:\\logs\\setup log.txt\"",
                               s, problem))
      << problem;
  EXPECT_TRUE(s.quiet);
  EXPECT_TRUE(s.passive);
  EXPECT_TRUE(s.noRestart);
  EXPECT_EQ(s.dir, "C:\\Program Files\\Demo");
  EXPECT_EQ(s.language, "FR");
  // Numbers and names both stay text here, because the parser does not see the feature lines that
  // chooseUnattended resolves them against.
  EXPECT_EQ(s.features, (std::vector<std::string>{"0", "Extra tools", "3"}));
  EXPECT_EQ(s.logPath, "C:\\logs\\setup log.txt");
  EXPECT_TRUE(s.unattended());
}

// An empty command line is valid and must leave the run interactive, so success here goes with
// every flag still being false.
TEST(RunSwitches, EmptyTailChangesNothing) {
  RunSwitches s;
  std::string problem;
  ASSERT_TRUE(parseRunSwitches("", s, problem));
  EXPECT_FALSE(s.unattended());
  EXPECT_FALSE(s.hasDir || s.hasLanguage || s.hasFeatures || s.hasLog || s.help || s.noRestart);
}

// The tails cover an unknown switch, a known word without its slash, each value switch with
// nothing after the equals sign, and a good switch followed by a bad one. Each must also explain
// itself in the problem text.
TEST(RunSwitches, RefusesUnknownSwitchesAndMissingValues) {
  for (const char* tail : {"/silent", "quiet", "/dir=", "/lang=", "/features=", "/log=", "/quiet /x"}) {
    // Both are new for every tail, so a message left by one case cannot satisfy the check of the
    // next.
    RunSwitches s;
    std::string problem;
    EXPECT_FALSE(parseRunSwitches(tail, s, problem)) << tail;
    EXPECT_FALSE(problem.empty()) << tail;
  }
}

// Parsing has to go on after the first error: with "/x /quiet" the result is false, yet quiet is
// set. A caller can then report the bad command line without showing a window that /quiet rules
// out.
TEST(RunSwitches, AQuietAnywhereHoldsEvenBesideAnUnknownSwitch) {
  for (const char* options : {"/x /quiet", "/quiet /x", "/lang= /QUIET"}) {
    RunSwitches s;
    std::string problem;
    EXPECT_FALSE(parseRunSwitches(options, s, problem)) << options;
    EXPECT_TRUE(s.quiet) << options;
  }
  RunSwitches s;
  std::string problem;
  // With two unknown switches, the second must not overwrite the message about the first.
  EXPECT_FALSE(parseRunSwitches("/x /y", s, problem));
  EXPECT_EQ(problem, "unknown switch: /x");  // the first one is named
  // This bare word is accepted, although a bare "quiet" is refused above.
  EXPECT_TRUE(parseRunSwitches("/quiet runasadmin", s, problem)) << problem;  // the elevated instance's mark
}

TEST(LanguageSwitch, NumberTagOrNameOfAnOfferedLanguage) {
  // A set bit means the language is not offered. Clearing bits 0, 1 and 10 of 0x7FFF leaves
  // 0x7BFC, which offers just the three languages named. Bit positions are not language codes: bit
  // 1 belongs to code 5 and bit 10 to code 2003.
  const unsigned onlyEnglishFrenchPortuguese = 0x7FFF & ~(1u << 0 | 1u << 1 | 1u << 10);
  const struct {
    const char* text;
    bool ok;
    uint32_t code;
  } cases[] = {
      {"5", true, 5},       {"FR", true, 5},   {"fr", true, 5},         {"French", true, 5},
      {"1", true, 1},       {"PO", true, 2003}, {"2003", true, 2003},   {"GE", false, 0},
      {"4", false, 0},      {"86", false, 0},  {"FRA", false, 0},       {"", false, 0},
  };
  for (const auto& c : cases) {
    uint32_t code = 0;
    EXPECT_EQ(resolveLanguageSwitch(c.text, onlyEnglishFrenchPortuguese, code), c.ok) << c.text;
    // The code is compared on success alone, so the test does not fix what a refused text leaves
    // in it.
    if (c.ok) EXPECT_EQ(code, c.code) << c.text;
  }
}

namespace {

// The product shared by the tests below. A feature's position in the lines is its number and its
// index in OptionsChoice::selected, so the broken fourth line still takes a place there. In a name
// such as "Outils[FR]|Extra tools", the tagged part is the French name and the last part the
// default one.
InstallationState productWithFeatures() {
  InstallationState state;
  state.m_nFlags = 0x7FFF & ~(1u << 0 | 1u << 1);  // English and French offered
  state.m_strInstallDir = "C:\\Program Files\\Demo";
  state.m_aFeatureLines = {
      "#0,Programme[FR]|Main program,1,-1,0\n",  // required top level
      "#1,Exemples[FR]|Examples,2,0,0\n",        // selected by default
      "#2,Outils[FR]|Extra tools,0,0,0\n",       // not selected
      "#3,Broken\n",                              // fields missing: no feature
  };
  return state;
}

}  // namespace

TEST(UnattendedChoice, DefaultsAreThePackagesOwn) {
  InstallationState state = productWithFeatures();
  OptionsChoice choice;
  std::string problem;
  // 0x040C is the Windows language identifier for French (France); 0x0409 in other tests is
  // English (United States).
  ASSERT_TRUE(chooseUnattended(state, RunSwitches(), SystemProfile(), 0x040C, choice, problem)) << problem;
  EXPECT_EQ(choice.selected, (std::vector<int>{1, 1, 0, 0}));
  EXPECT_EQ(choice.language, 5u) << "a French user gets French, as the dialog would preselect";
  EXPECT_EQ(state.installDir(), "C:\\Program Files\\Demo");
}

// A given list starts from nothing but the required features. For {"2"}, feature 0 stays because
// it is required, feature 1 goes although it is a default, and feature 2 is added, giving {1, 0,
// 1, 0}. Names match in any case, and names and numbers can be mixed in one list.
TEST(UnattendedChoice, FeatureListReplacesTheDefaultsButKeepsRequiredOnes) {
  const struct {
    std::vector<std::string> features;
    const char* language;
    std::vector<int> selected;
  } cases[] = {
      {{"2"}, "EN", {1, 0, 1, 0}},
      {{"extra tools"}, "EN", {1, 0, 1, 0}},
      {{"Outils", "1"}, "FR", {1, 1, 1, 0}},
      {{"Extra tools"}, "FR", {1, 0, 1, 0}},  // the default language's name too
  };
  for (const auto& c : cases) {
    InstallationState state = productWithFeatures();
    RunSwitches s;
    // The switches are filled in directly, without the parser, so the flag has to be set along
    // with its value.
    s.hasFeatures = true;
    s.features = c.features;
    s.hasLanguage = true;
    s.language = c.language;
    OptionsChoice choice;
    std::string problem;
    ASSERT_TRUE(chooseUnattended(state, s, SystemProfile(), 0x0409, choice, problem)) << problem;
    EXPECT_EQ(choice.selected, c.selected) << c.features.front();
  }
}

// Every refusal needs a reason and must leave the installation directory as it was. The last path
// enters one folder and climbs two, which would lead above the drive's root.
TEST(UnattendedChoice, RefusesWhatDoesNotExist) {
  const struct {
    const char* what;
    // Each row builds its value with a lambda called on the spot, so it sets just the fields it
    // needs and the others keep their defaults.
    RunSwitches switches;
  } cases[] = {
      {"feature 3 has no fields", [] { RunSwitches s; s.hasFeatures = true; s.features = {"3"}; return s; }()},
      {"feature 9", [] { RunSwitches s; s.hasFeatures = true; s.features = {"9"}; return s; }()},
      {"unknown name", [] { RunSwitches s; s.hasFeatures = true; s.features = {"Games"}; return s; }()},
      {"German not offered", [] { RunSwitches s; s.hasLanguage = true; s.language = "GE"; return s; }()},
      {"relative directory", [] { RunSwitches s; s.hasDir = true; s.dir = "Demo"; return s; }()},
      {"a disk device", [] { RunSwitches s; s.hasDir = true; s.dir = "\\\\.\\PhysicalDrive0"; return s; }()},
      {"a device folder", [] { RunSwitches s; s.hasDir = true; s.dir = "C:\\con\\x"; return s; }()},
      {"above the root", [] { RunSwitches s; s.hasDir = true; s.dir = "C:\\a\\..\\..\\x"; return s; }()},
  };
  for (const auto& c : cases) {
    InstallationState state = productWithFeatures();
    OptionsChoice choice;
    std::string problem;
    EXPECT_FALSE(chooseUnattended(state, c.switches, SystemProfile(), 0x0409, choice, problem)) << c.what;
    EXPECT_FALSE(problem.empty()) << c.what;
    EXPECT_EQ(state.installDir(), "C:\\Program Files\\Demo") << c.what;
  }
}

TEST(UnattendedChoice, DirectoryAndUninstall) {
  InstallationState state = productWithFeatures();
  RunSwitches s;
  s.hasDir = true;
  // The directory is normalized before it is stored: the slash becomes a backslash, the doubled
  // backslash becomes one and the trailing one is dropped.
  s.dir = "D:/Apps\\\\Demo\\";
  OptionsChoice choice;
  std::string problem;
  ASSERT_TRUE(chooseUnattended(state, s, SystemProfile(), 0x0409, choice, problem));
  EXPECT_EQ(state.installDir(), "D:\\Apps\\Demo");

  // An uninstall asks for no features and sets m_bRemoveAll itself. It takes the language recorded
  // for the uninstall, French here, over the system's English. The choice object is reused from
  // the call above, so its earlier selection has to be replaced.
  InstallationState removal = productWithFeatures();
  removal.m_bUninstall = 1;
  removal.m_nUninstallLanguage = 5;
  ASSERT_TRUE(chooseUnattended(removal, RunSwitches(), SystemProfile(), 0x0409, choice, problem));
  EXPECT_EQ(removal.m_bRemoveAll, 1);
  EXPECT_EQ(choice.language, 5u);
  EXPECT_EQ(choice.selected, (std::vector<int>{0, 0, 0, 0}));
}

TEST(UnattendedChoice, NoLanguageOfferedFallsBackToEnglish) {
  InstallationState state = productWithFeatures();
  // All fifteen language bits set means nothing is offered. The French system language does not
  // help then, and the result is code 1, English.
  state.m_nFlags = 0x7FFF;
  OptionsChoice choice;
  std::string problem;
  ASSERT_TRUE(chooseUnattended(state, RunSwitches(), SystemProfile(), 0x040C, choice, problem));
  EXPECT_EQ(choice.language, 1u);
}

// The system's error texts end with a line break: in the log they stay on their entry's line.
TEST(RunLog, WritesEveryEntryOnOneLine) {
  // A run of line breaks, together with the blanks beside it, becomes one space, so "blank \r\n-
  // kept" gets no double space. At the start or end of the text a break disappears without leaving
  // a space.
  const struct {
    const char* text;
    const char* line;
  } cases[] = {
      {"Error: Cannot open file C:\\d.zip for reading- -12 - The system cannot find the file specified.\r\n- 2",
       "Error: Cannot open file C:\\d.zip for reading- -12 - The system cannot find the file specified. - 2"},
      {"two\r\n\r\nbreaks", "two breaks"},
      {"bare\nfeed and\rreturn", "bare feed and return"},
      {"blank \r\n- kept single", "blank - kept single"},
      {"ends with one\r\n", "ends with one"},
      {"\r\nstarts with one", "starts with one"},
      {"plain", "plain"},
  };
  for (const auto& c : cases) EXPECT_EQ(RunLog::oneLine(c.text), c.line) << c.text;
  const std::string path = testing::TempDir() + "voxa_run_log.txt";
  {
    // The inner block ends the log's lifetime before the file is read back.
    RunLog log;
    ASSERT_TRUE(log.open(path));
    log.write("first\r\nsecond");
    log.write("third");
  }
  // Binary mode keeps the "\r\n" endings as they are on disk, which the pattern below relies on.
  std::FILE* file = std::fopen(path.c_str(), "rb");
  ASSERT_NE(file, nullptr);
  // The expected text takes 61 bytes: 20 for each time stamp, 14 for "first second" and 7 for
  // "third", line ends included. Longer messages in this test need a larger buffer, or the match
  // fails on cut text.
  char bytes[64] = {};
  const std::size_t got = std::fread(bytes, 1, sizeof bytes, file);
  std::fclose(file);
  std::remove(path.c_str());
  // Each line after its local time "YYYY-MM-DD HH:MM:SS ".
  const std::regex line("(\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d )first second\r\n"
                        "(\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d )third\r\n");
  // regex_match has to cover the whole text, so a stray blank line between or after the entries
  // fails too.
  EXPECT_TRUE(std::regex_match(std::string(bytes, got), line)) << std::string(bytes, got);
}

namespace {

// A directory of its own under the system's temporary one, removed with its files.
class ScratchFolder {
 public:
  ScratchFolder() {
    // mkdtemp writes the unique name over the X characters, so this must be a writable array and
    // not a pointer to a literal. It returns null on failure, which leaves the path empty for the
    // test to check.
    char name[] = "/tmp/voxa-unattended-XXXXXX";
    m_path = mkdtemp(name) ? name : "";
  }
  ~ScratchFolder() { std::filesystem::remove_all(m_path); }
  const std::string& path() const { return m_path; }

 private:
  std::string m_path;
};

// A file record of feature 0 in the installation directory, where just the name and size vary.
std::string fileLineIn(const std::string& name, uint32_t size) {
  return "0,0,0,<InstallDir>," + name + "," + std::to_string(size) + ",00000000,00000000,,0,,,,0,0,0,0,,0,,2,\n";
}

}  // namespace

// Questions get Yes and notes are accepted, both leaving a log line instead of a dialog. The logo
// reaches the inner host in neither mode. Captions, program runs, uninstall entries and shortcuts
// are passed on in call order.
TEST(UnattendedHost, AnswersForTheUserAndHandsTheRestOn) {
  for (bool quiet : {true, false}) {
    SCOPED_TRACE(quiet ? "/quiet" : "/passive");
    RecordingHost inner;
    RunSwitches switches;
    (quiet ? switches.quiet : switches.passive) = true;
    // The host keeps access to this flag after construction, so it is declared first and outlives
    // the host.
    std::atomic<bool> invalid{false};
    UnattendedHost host(inner, switches, SystemProfile(), 0x0409, invalid);
    EXPECT_TRUE(host.askYesNo("Do you really want to uninstall Demo ?"));
    host.inform("Installing an update.");
    host.setCaption("Installing Demo 1.0 (c) Acme");
    host.showLogo("/tmp/setuplogo.bmp");
    host.showProgressWindow(false);
    // Starts at 1 so that the 0 expected below shows the call really stored an exit code.
    uint32_t exitCode = 1;
    EXPECT_TRUE(host.runAndWait("/tmp/app.exe", "app.exe -x", exitCode));
    EXPECT_EQ(exitCode, 0u);
    UninstallEntry entry;
    entry.keyName = "Demo1.0";
    host.registerUninstallEntry(entry);
    host.removeUninstallEntry("Demo1.0");
    host.removeShortcut(1, "Acme", "Demo", "App");
    EXPECT_EQ(host.temporaryDirectory(), inner.temporary);
    std::vector<std::string> expected = {"caption: Installing Demo 1.0 (c) Acme", "run: /tmp/app.exe | app.exe -x",
                                         "register: Demo1.0", "unregister: Demo1.0", "unshortcut: 1 Acme\\Demo\\App"};
    // With /passive the progress window is the one window shown; /quiet never shows it.
    if (!quiet) expected.insert(expected.begin() + 1, "hide window");
    EXPECT_EQ(inner.calls, expected);
    EXPECT_EQ(inner.logLines, (std::vector<std::string>{"Answered Yes: Do you really want to uninstall Demo ?",
                                                        "Note: Installing an update."}));
    EXPECT_FALSE(invalid.load());
  }
}

TEST(UnattendedHost, ChoosesFromTheSwitchesAndScansWhatIsInstalled) {
  ScratchFolder folder;
  ASSERT_FALSE(folder.path().empty());
  std::FILE* file = std::fopen((folder.path() + "/present.exe").c_str(), "wb");
  ASSERT_TRUE(file);
  // The text is exactly 12 bytes long, the size its file line gives below.
  std::fputs("twelve bytes", file);
  std::fclose(file);
  for (bool uninstall : {false, true}) {
    SCOPED_TRACE(uninstall ? "uninstall" : "install");
    InstallationState state = productWithFeatures();
    state.m_aFileLines = {fileLineIn("present.exe", 12), fileLineIn("missing.exe", 7)};
    if (uninstall) {
      state.m_bUninstall = 1;
      // For an uninstall the folder is known from the source directory alone, yet installDir() has
      // to return it after the choice.
      state.m_strSourceDir = folder.path();
      state.m_nUninstallLanguage = 5;
    } else {
      state.setInstallDir(folder.path());
    }
    RecordingHost inner;
    RunSwitches switches;
    switches.quiet = true;
    std::atomic<bool> invalid{false};
    UnattendedHost host(inner, switches, SystemProfile(), 0x0409, invalid);
    OptionsChoice choice;
    ASSERT_TRUE(host.chooseOptions(state, choice));
    EXPECT_TRUE(inner.calls.empty()) << "no dialog";
    EXPECT_FALSE(choice.scanPending) << "the scan ran to its end on this thread";
    EXPECT_EQ(state.installDir(), folder.path());
    // The scan leaves one entry per file line, in the same order: text starting with the size for
    // a file it found, and an empty string for a missing one.
    ASSERT_EQ(state.m_aInstalledState.size(), 2u);
    EXPECT_EQ(state.m_aInstalledState[0].substr(0, 3), "12,");
    EXPECT_EQ(state.m_aInstalledState[1], "");
    EXPECT_EQ(choice.selected, uninstall ? (std::vector<int>{0, 0, 0, 0}) : (std::vector<int>{1, 1, 0, 0}));
    EXPECT_EQ(choice.language, uninstall ? 5u : 1u);
    EXPECT_EQ(state.m_bRemoveAll, uninstall ? 1 : 0);
  }
}

// The choice fails without a dialog even with /passive. The reason goes to the log with the
// language as it was typed, and the shared flag lets code outside the host tell a bad command line
// from other failures.
TEST(UnattendedHost, AChoiceTheSwitchesCannotMakeIsLoggedAndMarked) {
  InstallationState state = productWithFeatures();
  RecordingHost inner;
  RunSwitches switches;
  switches.passive = true;
  switches.hasLanguage = true;
  switches.language = "DE";
  std::atomic<bool> invalid{false};
  UnattendedHost host(inner, switches, SystemProfile(), 0x0409, invalid);
  OptionsChoice choice;
  EXPECT_FALSE(host.chooseOptions(state, choice));
  EXPECT_TRUE(invalid.load());
  ASSERT_EQ(inner.logLines.size(), 1u);
  EXPECT_EQ(inner.logLines[0], "Invalid command line: /lang=DE: the product does not offer this language");
  EXPECT_TRUE(inner.calls.empty());
}
