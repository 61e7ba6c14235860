// The whole run over the recording host: a package installed by runWorker,
// run again with nothing to do, then removed by the uninstall road from the
// installation directory's own records.
#include <gtest/gtest.h>


#include <algorithm>
#include <cstring>
#include <filesystem>

#include "catalogue.h"
#include "engine.h"
#include "feature_pass.h"
#include "file_path.h"
#include "feature_product.h"
#include "recording_host.h"
#include "zip_builder.h"

namespace fs = std::filesystem;

namespace {

class FeatureWorkerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(m_temp.path() / "temp");
    fs::create_directories(m_temp.path() / "pf");
    m_product.features = {{"Main", 0}};
    ProductFile app;
    app.directory = "<InstallDir>\\bin";
    app.fileName = "app.exe";
    app.data = "the program";
    app.runAfterInstall = 1;
    app.installArguments = "<InstallDir>";
    app.shortcutName = "App";
    app.shortcutFolder = "Acme";
    app.shortcutSubfolder = "Demo";
    app.programsMenu = 1;
    ProductFile readme;
    readme.fileName = "readme.txt";
    readme.data = "read me";
    m_product.files = {app, readme};
    writeSetup(m_product, "1.2");
  }

  // The setup of the product at that version, replacing the one before.
  void writeSetup(const TestProduct& product, const std::string& version) {
    const auto archives = product.archives(m_temp.path() / "scratch");
    InstallationState lines;
    product.loadInto(lines, archives);
    std::string text;
    for (const auto* list : {&lines.m_aFeatureLines, &lines.m_aFileLines, &lines.m_aArchiveLines})
      for (const std::string& line : *list) text += line;
    const std::string fileList = buildZip({{"filelist.txt", text}, {"unicows.dll", "MZ library"}});
    m_instInfo = "VOXASETUP,Demo," + version + ",Acme,<ProgramFiles>\\Demo," + std::to_string(fileList.size()) + ",,,0\n";
    std::map<std::string, std::string> entries = archives;
    entries["instinfo.txt"] = m_instInfo;
    entries["filelist.zip"] = fileList;
    InstallationState scratch;
    writePackageFile(scratch, setup().string(), "MZ the setup image", entries);
  }

  fs::path setup() const { return m_temp.path() / "setup.exe"; }
  fs::path inst() const { return m_temp.path() / "pf" / "Demo"; }

  // A run as the setup makes it: the options dialog scans and hands back `selected`.
  int run(InstallationState& state, RecordingHost& host, bool uninstall, const std::string& chosenDirectory = "") {
    std::snprintf(state.m_szProgramFiles, sizeof state.m_szProgramFiles, "%s", (m_temp.path() / "pf").c_str());
    host.temporary = (m_temp.path() / "temp").string() + "/";
    host.executable = setup().string();
    host.options.selected = {1};
    host.options.language = 1;
    host.duringCall = [&state, uninstall, chosenDirectory](const std::string& call) {
      if (call != "options") return;
      if (!chosenDirectory.empty()) state.setInstallDir(chosenDirectory);
      if (uninstall) {
        state.setInstallDir(state.m_strSourceDir);
        state.m_bRemoveAll = 1;
      }
      scanInstalled(state);
    };
    runWorker(state, host);
    return state.result();
  }

  TemporaryDirectory m_temp;
  TestProduct m_product;
  std::string m_instInfo;
};

// rfind with position 0 can match only at the start, so this is a prefix test that never searches
// the rest of the line.
bool called(const RecordingHost& host, const std::string& prefix) {
  return std::any_of(host.calls.begin(), host.calls.end(),
                     [&](const std::string& call) { return call.rfind(prefix, 0) == 0; });
}

// The file names of the log lines "KIND: path", in order.
std::vector<std::string> loggedNames(const RecordingHost& host, const std::string& kind) {
  std::vector<std::string> names;
  for (const std::string& line : host.logLines) {
    if (line.rfind(kind + ": ", 0) != 0) continue;
    const std::size_t slash = line.find_last_of("\\/");
    // Without a separator the name starts after "KIND: ": for "Placed" that is 6 + 2 = 8
    // characters. With one, only the part after the last slash or backslash is kept.
    names.push_back(line.substr(slash == std::string::npos ? kind.size() + 2 : slash + 1));
  }
  return names;
}

bool logged(const RecordingHost& host, const std::string& line) {
  return std::find(host.logLines.begin(), host.logLines.end(), line) != host.logLines.end();
}

}  // namespace

TEST_F(FeatureWorkerTest, InstallRerunUninstall) {
  InstallationState first;
  RecordingHost firstHost;
  ASSERT_EQ(run(first, firstHost, false), 1) << first.m_strError;
  EXPECT_EQ(readText(inst() / "bin" / "app.exe"), "the program");
  EXPECT_EQ(readText(inst() / "readme.txt"), "read me");
  EXPECT_EQ(readText(inst() / "voxasetup.exe"), "MZ the setup image");
  EXPECT_EQ(readText(inst() / "instinfo.txt"), m_instInfo);
  EXPECT_TRUE(called(firstHost, "run: " + first.m_aRunEntries.at(0).program + " | app.exe " + first.installDir()));
  EXPECT_TRUE(called(firstHost, "shortcut: 23 Acme\\Demo\\App -> "));
  EXPECT_TRUE(called(firstHost, "register: Demo1.2"));
  EXPECT_EQ(first.status(), loadMessage(kMsgDone));
  EXPECT_EQ(first.m_nTotalProgress, 100);
  const std::vector<std::string> both = {"app.exe", "readme.txt"};
  EXPECT_EQ(loggedNames(firstHost, "Placed"), both);
  EXPECT_TRUE(loggedNames(firstHost, "Up to date").empty());
  EXPECT_EQ(std::count_if(firstHost.logLines.begin(), firstHost.logLines.end(),
                          [](const std::string& line) { return line.rfind("Archive obtained: 0-0.zip (", 0) == 0; }),
            1);
  // The program run after installation, with its exit code.
  EXPECT_TRUE(std::any_of(firstHost.logLines.begin(), firstHost.logLines.end(), [](const std::string& line) {
    return line.rfind("Ran app.exe ", 0) == 0 && line.size() > 14 && line.compare(line.size() - 14, 14, " (exit code 0)") == 0;
  }));
  const std::string key = "Registry: HKLM\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Demo1.2 ";
  EXPECT_TRUE(logged(firstHost, key + "QuietUninstallString = \"" + first.installDir() + "\\voxasetup.exe\" /uninstall=1,\"" +
                                    first.installDir() + "\" /quiet"));

  InstallationState again;
  RecordingHost againHost;
  ASSERT_EQ(run(again, againHost, false), 1) << again.m_strError;
  EXPECT_TRUE(again.m_aRunEntries.empty());  // nothing placed, so nothing to run
  EXPECT_TRUE(called(againHost, "shortcut: 23 Acme\\Demo\\App -> "));  // a repair makes its links again
  EXPECT_TRUE(called(againHost, "register: Demo1.2"));
  EXPECT_TRUE(loggedNames(againHost, "Placed").empty());
  EXPECT_EQ(loggedNames(againHost, "Up to date"), both);
  EXPECT_FALSE(std::any_of(againHost.logLines.begin(), againHost.logLines.end(),
                           [](const std::string& line) { return line.rfind("Archive obtained", 0) == 0; }));
  // A host without a log is spared the line of every up-to-date file, not the links made again.
  InstallationState unlogged;
  RecordingHost unloggedHost;
  unloggedHost.keepsLogLines = false;
  ASSERT_EQ(run(unlogged, unloggedHost, false), 1) << unlogged.m_strError;
  EXPECT_TRUE(called(unloggedHost, "shortcut: 23 Acme\\Demo\\App -> "));
  EXPECT_TRUE(loggedNames(unloggedHost, "Up to date").empty());

  writeText(inst() / "bin" / "notes.txt", "the user's");
  InstallationState removal;
  removal.m_strSourceDir = inst().string();
  // The host's entry readers open "%s\%s" as written: the records under those names too.
  for (const char* name : {"instinfo.txt", "filelist.zip"})
    fs::copy_file(inst() / name, inst().string() + "\\" + name);
  RecordingHost removalHost;
  ASSERT_EQ(run(removal, removalHost, true), 1) << removal.m_strError;
  EXPECT_EQ(removalHost.calls.front(), "ask: " + formatMessage(kMsgReallyUninstall, "Demo"));
  EXPECT_TRUE(called(removalHost, "unshortcut: 23 Acme\\Demo\\App"));
  EXPECT_TRUE(called(removalHost, "unregister: Demo1.2"));
  EXPECT_EQ(loggedNames(removalHost, "Removed"), both);
  EXPECT_TRUE(logged(removalHost, "Registry: removed the uninstall entry Demo1.2"));
  EXPECT_EQ(readText(inst() / "bin" / "notes.txt"), "the user's");
  std::vector<std::string> left;
  for (const auto& entry : fs::recursive_directory_iterator(inst())) left.push_back(entry.path().string());
  EXPECT_EQ(left, (std::vector<std::string>{(inst() / "bin").string(), (inst() / "bin" / "notes.txt").string()}));
}

// A run over an installation of this very list takes that list's lines from
// its own; one whose list differs, even with as many bytes, has its own read.
TEST_F(FeatureWorkerTest, PreviousListWithThisRunsBytesIsThisRunsOwn) {
  const fs::path chosen = m_temp.path() / "chosen" / "Demo";
  InstallationState first;
  RecordingHost firstHost;
  ASSERT_EQ(run(first, firstHost, false, chosen.string()), 1) << first.m_strError;
  ASSERT_EQ(firstHost.registered.size(), 1u);
  // The host's entry readers open "%s\%s" as written: the record under that name too.
  fs::copy_file(chosen / "instinfo.txt", chosen.string() + "\\instinfo.txt");

  InstallationState same;
  RecordingHost sameHost;
  sameHost.entries = firstHost.registered;
  ASSERT_EQ(run(same, sameHost, false), 1) << same.m_strError;
  ASSERT_TRUE(same.m_previous.found);
  EXPECT_EQ(same.m_previous.featureLines, same.m_aFeatureLines);
  EXPECT_EQ(same.m_previous.fileLines, same.m_aFileLines);

  // The package's list as writeSetup made it, with one character of readme.txt's
  // name or time changed so that the list deflates to as many bytes as before.
  InstallationState lines;
  m_product.loadInto(lines, m_product.archives(m_temp.path() / "scratch"));
  std::string original;
  for (const auto* list : {&lines.m_aFeatureLines, &lines.m_aFileLines, &lines.m_aArchiveLines})
    for (const std::string& line : *list) original += line;
  const std::size_t name = original.find("readme.txt,7,");
  ASSERT_NE(name, std::string::npos);
  const std::uintmax_t installedSize = fs::file_size(chosen / "filelist.zip");
  std::string text, renamed;
  for (std::size_t at = name; at < name + 21 && renamed.size() != installedSize; ++at) {
    if (original[at] == '.' || original[at] == ',') continue;
    for (const char replacement : std::string("0123456789abcdfghijklmnopqrstuvwxyz")) {
      if (replacement == original[at]) continue;
      text = original;
      text[at] = replacement;
      renamed = buildZip({{"filelist.txt", text}, {"unicows.dll", "MZ library"}});
      if (renamed.size() == installedSize) break;
    }
  }
  ASSERT_EQ(renamed.size(), installedSize);
  writeText(chosen / "filelist.zip", renamed);
  InstallationState other;
  RecordingHost otherHost;
  otherHost.entries = firstHost.registered;
  ASSERT_EQ(run(other, otherHost, false), 1) << other.m_strError;
  ASSERT_TRUE(other.m_previous.found);
  ASSERT_EQ(other.m_previous.fileLines.size(), other.m_aFileLines.size());
  EXPECT_EQ(other.m_previous.fileLines[0], other.m_aFileLines[0]);
  EXPECT_NE(other.m_previous.fileLines[1], other.m_aFileLines[1]);
  EXPECT_NE(text.find(other.m_previous.fileLines[1]), std::string::npos) << other.m_previous.fileLines[1];
}

// 1.2 into a directory of the user's choice, then 1.3 without one: the run
// finds 1.2 by its entry and records, starts from its directory, language and
// features, places what changed, takes away the file 1.3 no longer has (but
// not one the user changed) and leaves one entry.
TEST_F(FeatureWorkerTest, UpgradeStartsFromTheInstallationAndReplacesIt) {
  ProductFile notes;
  notes.fileName = "notes.txt";
  notes.data = "release notes";
  m_product.files.push_back(notes);
  writeSetup(m_product, "1.2");
  const fs::path chosen = m_temp.path() / "chosen" / "Demo";
  InstallationState first;
  RecordingHost firstHost;
  ASSERT_EQ(run(first, firstHost, false, chosen.string()), 1) << first.m_strError;
  ASSERT_EQ(firstHost.registered.size(), 1u);
  EXPECT_EQ(readText(chosen / "readme.txt"), "read me");
  // The host's entry readers open "%s\%s" as written: the record under that name too.
  fs::copy_file(chosen / "instinfo.txt", chosen.string() + "\\instinfo.txt");
  writeText(chosen / "notes.txt", "the user's own notes");  // changed since it was placed

  TestProduct next = m_product;
  next.files[0].data = "the program, version 1.3";
  next.files[0].dosDate = 42 << 9 | 3 << 5 | 4;  // a year newer
  next.files.erase(next.files.begin() + 1, next.files.end());  // readme.txt and notes.txt dropped
  ProductFile added;
  added.fileName = "added.txt";
  added.data = "new in 1.3";
  next.files.push_back(added);
  writeSetup(next, "1.3");

  InstallationState second;
  RecordingHost secondHost;
  UninstallEntry other = firstHost.registered[0];
  other.keyName = "Other1.2";
  other.displayName = "Other V1.2 (c)Acme";
  secondHost.entries = {other, firstHost.registered[0]};
  // Nothing chooses a directory: the one the run installs into is the one it found.
  ASSERT_EQ(run(second, secondHost, false), 1) << second.m_strError;
  EXPECT_EQ(second.installDir(), chosen.string());
  EXPECT_TRUE(second.m_previous.found);
  EXPECT_EQ(second.m_previous.version, "1.2");
  EXPECT_EQ(second.m_previous.keyName, "Demo1.2");
  EXPECT_EQ(second.m_previous.selected, std::vector<int>{1});
  EXPECT_EQ(readText(chosen / "bin" / "app.exe"), "the program, version 1.3");
  EXPECT_EQ(readText(chosen / "added.txt"), "new in 1.3");
  EXPECT_FALSE(fs::exists(chosen / "readme.txt"));
  EXPECT_EQ(readText(chosen / "notes.txt"), "the user's own notes");
  EXPECT_TRUE(logged(secondHost, "Removed: " + filePathOf(second, "<InstallDir>", "readme.txt") +
                                     " (no longer in the product)"));
  EXPECT_TRUE(logged(secondHost, "Kept, changed since it was placed: " +
                                     filePathOf(second, "<InstallDir>", "notes.txt")));
  // The new entry, then the old one of the same directory goes; the other product's stays.
  const auto registered = std::find(secondHost.calls.begin(), secondHost.calls.end(), "register: Demo1.3");
  ASSERT_NE(registered, secondHost.calls.end());
  EXPECT_NE(std::find(registered, secondHost.calls.end(), "unregister: Demo1.2"), secondHost.calls.end());
  EXPECT_FALSE(called(secondHost, "unregister: Other"));

  // In another directory the installation there is a second one: its entry stays.
  InstallationState elsewhere;
  RecordingHost elsewhereHost;
  elsewhereHost.entries = {firstHost.registered[0]};
  ASSERT_EQ(run(elsewhere, elsewhereHost, false, (m_temp.path() / "elsewhere").string()), 1) << elsewhere.m_strError;
  EXPECT_TRUE(called(elsewhereHost, "register: Demo1.3"));
  EXPECT_FALSE(called(elsewhereHost, "unregister: "));
  EXPECT_TRUE(fs::exists(chosen / "notes.txt"));

  // Removing 1.3 from the chosen directory also takes a 1.2 entry an older run
  // left for that directory, which would point at nothing.
  InstallationState removal;
  removal.m_strSourceDir = chosen.string();
  for (const char* name : {"instinfo.txt", "filelist.zip"})
    fs::copy_file(chosen / name, chosen.string() + "\\" + name, fs::copy_options::overwrite_existing);
  RecordingHost removalHost;
  removalHost.entries = {firstHost.registered[0], other, elsewhereHost.registered[0]};
  ASSERT_EQ(run(removal, removalHost, true), 1) << removal.m_strError;
  EXPECT_EQ(std::count_if(removalHost.calls.begin(), removalHost.calls.end(),
                          [](const std::string& call) { return call.rfind("unregister: ", 0) == 0; }),
            2);
  EXPECT_TRUE(called(removalHost, "unregister: Demo1.3"));
  EXPECT_TRUE(called(removalHost, "unregister: Demo1.2"));
}
