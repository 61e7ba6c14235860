// One path per file line: a table of (destination, name) rows, each run
// through the whole road over the recording host -- installed by runWorker,
// looked for by the options dialog's scan, removed by the uninstall road --
// and each either placed, found, logged and removed at one path, or refused
// as a damaged file list before anything is placed.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <set>

#include "catalogue.h"
#include "engine.h"
#include "feature_product.h"
#include "file_path.h"
#include "recording_host.h"
#include "settled_pass.h"
#include "scan.h"
#include "zip_builder.h"

namespace fs = std::filesystem;

namespace {

// The form the installer writes paths in ("\" between folders), on the host.
std::string windowsForm(std::string path) {
  std::replace(path.begin(), path.end(), '/', '\\');
  return path;
}

struct Row {
  const char* directory;
  const char* fileName;
  // Below the installation directory or the Program Files folder
  // ("inst\..." or "pf\..."), where the file lands; empty: refused.
  const char* placed;
};

const Row kRows[] = {
    {"<InstallDir>", "a.txt", "inst\\a.txt"},
    {"<InstallDir>\\sub", "x", "inst\\sub\\x"},
    {"<InstallDir>/sub//deep/", "b.txt", "inst\\sub\\deep\\b.txt"},
    {"<InstallDir>sub", "c.txt", "inst\\sub\\c.txt"},
    {"<ProgramFiles>\\Acme", "p.txt", "pf\\Acme\\p.txt"},
    {"<InstallDir>", "sub\\x", ""},
    {"<InstallDir>", "..\\..\\x", ""},
    {"<InstallDir>", "../x", ""},
    {"<InstallDir>\\..\\x", "a.txt", ""},
    {"<InstallDir>\\sub\\..\\..\\..", "a.txt", ""},
    {"<InstallDir>\\.", "a.txt", ""},
    {"C:x", "a.txt", ""},
    {"C:", "a.txt", ""},
    {"\\x", "a.txt", ""},
    {"sub", "a.txt", ""},
    {"<installdir>", "a.txt", ""},  // not a macro: a relative folder
    {"<InstallDir>\\<ProgramFiles>", "a.txt", ""},
    {"<InstallDir>", ".", ""},
    {"<InstallDir>", "..", ""},
    {"<InstallDir>", "", ""},
    {"<InstallDir>", "con", ""},
    {"<InstallDir>", "NUL.txt", ""},
    {"<InstallDir>", "com1", ""},
    {"<InstallDir>\\aux", "a.txt", ""},
    {"<InstallDir>\\lpt9.log", "a.txt", ""},
    {"<InstallDir>", "a:b", ""},
    {"<InstallDir>", "a.txt.", ""},
    {"<InstallDir>", "C:\\windows\\win.ini", ""},
};

class FilePathsTest : public ::testing::TestWithParam<Row> {
 protected:
  void SetUp() override {
    fs::create_directories(m_temp.path() / "temp");
    fs::create_directories(m_temp.path() / "pf");
    const Row& row = GetParam();
    m_product.features = {{"Main", 0}};
    ProductFile file;
    file.directory = row.directory;
    file.fileName = row.fileName;
    const std::string name = row.fileName;
    const std::size_t slash = name.find_last_of("\\/");
    file.item = "pkg/" + (slash == std::string::npos ? name : name.substr(slash + 1));
    file.data = "the file";
    // The installation's own files need their directory. Its file comes first,
    // so a refused name follows a destination already found safe.
    ProductFile keep;
    keep.fileName = "keep.txt";
    keep.data = "kept";
    m_product.files = {keep, file};
    const auto archives = m_product.archives(m_temp.path() / "scratch");
    InstallationState lines;
    m_product.loadInto(lines, archives);
    m_line = lines.m_aFileLines.at(1);
    std::string text;
    for (const auto* list : {&lines.m_aFeatureLines, &lines.m_aFileLines, &lines.m_aArchiveLines})
      for (const std::string& line : *list) text += line;
    const std::string fileList = buildZip({{"filelist.txt", text}, {"unicows.dll", "MZ library"}});
    std::map<std::string, std::string> entries = archives;
    entries["instinfo.txt"] = "VOXASETUP,Demo,1.2,Acme,<ProgramFiles>\\Demo," + std::to_string(fileList.size()) + ",,,0\n";
    entries["filelist.zip"] = fileList;
    InstallationState scratch;
    writePackageFile(scratch, setup().string(), "MZ the setup image", entries);
  }

  fs::path setup() const { return m_temp.path() / "setup.exe"; }
  fs::path pf() const { return m_temp.path() / "pf"; }
  fs::path inst() const { return pf() / "Demo"; }

  // Where the row's file lands, as the installer names it.
  std::string expectedPath() const {
    const std::string placed = GetParam().placed;
    const fs::path base = placed.rfind("inst", 0) == 0 ? inst() : pf();
    return windowsForm(base.string()) + placed.substr(placed.find('\\'));
  }

  int run(InstallationState& state, RecordingHost& host, bool uninstall) {
    std::snprintf(state.m_szProgramFiles, sizeof state.m_szProgramFiles, "%s", pf().c_str());
    host.temporary = (m_temp.path() / "temp").string() + "/";
    host.executable = setup().string();
    host.options.selected = {1};
    host.options.language = 1;
    host.duringCall = [&state, uninstall](const std::string& call) {
      if (call != "options") return;
      if (uninstall) {
        state.setInstallDir(state.m_strSourceDir);
        state.m_bRemoveAll = 1;
      }
      scanInstalled(state);
    };
    runWorker(state, host);
    return state.result();
  }

  // Every file below the test's folder but the setup, its archive scratch and the temporary folder.
  std::set<std::string> filesOnDisk() const {
    std::set<std::string> found;
    for (const auto& entry : fs::recursive_directory_iterator(m_temp.path())) {
      const std::string path = entry.path().string();
      if (!entry.is_regular_file() || entry.path() == setup()) continue;
      if (path.rfind((m_temp.path() / "scratch").string(), 0) == 0) continue;
      if (path.rfind((m_temp.path() / "temp").string(), 0) == 0) continue;
      found.insert(path);
    }
    return found;
  }

  TemporaryDirectory m_temp;
  TestProduct m_product;
  std::string m_line;
};

bool logged(const RecordingHost& host, const std::string& line) {
  return std::find(host.logLines.begin(), host.logLines.end(), line) != host.logLines.end();
}

}  // namespace

TEST_P(FilePathsTest, OnePathOrRefused) {
  const Row& row = GetParam();
  InstallationState install;
  RecordingHost installHost;
  const int result = run(install, installHost, false);

  if (*row.placed == 0) {
    EXPECT_EQ(result, kResultDamagedFileList);
    EXPECT_EQ(install.m_strError, formatMessage(kMsgBadInstallFiles, "filelist.txt"));
    EXPECT_EQ(std::count(installHost.calls.begin(), installHost.calls.end(), "options"), 0);
    EXPECT_TRUE(filesOnDisk().empty());
    FileLocation location;
    EXPECT_FALSE(locateFileLine(install, m_line, location));
    EXPECT_EQ(installedPath(install, m_line), "");  // the scan does not look for it

    // A removal from tampered records skips the line, whatever exists where
    // the line would have led.
    InstallationState removal;
    removal.setInstallDir((inst() / "sub").string());
    fs::create_directories(inst() / "sub");
    writeText(inst() / "x", "not the installation's");
    writeText(inst() / "a.txt", "not the installation's");
    removal.m_aFeatureLines = {"#0,Main,1,-1,0,\n"};
    removal.m_aFileLines = {m_line};
    removal.m_aInstalledState = {"8,00000000,01d70000\n"};
    RecordingHost removalHost;
    OptionsChoice choice;
    choice.language = 1;
    settledRemoval(removal, removalHost, choice, 0, 0);
    EXPECT_EQ(readText(inst() / "x"), "not the installation's");
    EXPECT_EQ(readText(inst() / "a.txt"), "not the installation's");
    EXPECT_TRUE(removalHost.calls.empty());
    ASSERT_EQ(removalHost.logLines.size(), 1u);
    EXPECT_EQ(removalHost.logLines[0].rfind("Skipped", 0), 0u) << removalHost.logLines[0];
    return;
  }

  const std::string path = expectedPath();
  ASSERT_EQ(result, 1) << install.m_strError;
  EXPECT_EQ(filePathOf(install, row.directory, row.fileName), path);
  EXPECT_TRUE(logged(installHost, "Placed: " + path));
  EXPECT_EQ(installedPath(install, m_line), path);
  std::string hostPath = path;
  std::replace(hostPath.begin(), hostPath.end(), '\\', '/');
  EXPECT_EQ(readText(hostPath), "the file");
  std::set<std::string> expected = {(inst() / "voxasetup.exe").string(), (inst() / "instinfo.txt").string(),
                                     (inst() / "filelist.zip").string(), (inst() / "keep.txt").string()};
  expected.insert(hostPath);
  EXPECT_EQ(filesOnDisk(), expected);

  InstallationState removal;
  removal.m_strSourceDir = inst().string();
  // The host's entry readers open "%s\%s" as written: the records under those names too.
  for (const char* name : {"instinfo.txt", "filelist.zip"})
    fs::copy_file(inst() / name, inst().string() + "\\" + name);
  RecordingHost removalHost;
  ASSERT_EQ(run(removal, removalHost, true), 1) << removal.m_strError;
  EXPECT_TRUE(logged(removalHost, "Removed: " + path));
  EXPECT_FALSE(fs::exists(hostPath));
}

INSTANTIATE_TEST_SUITE_P(Rows, FilePathsTest, ::testing::ValuesIn(kRows));

// Destinations on a drive, whose paths the host cannot place: the path alone.
TEST(FilePaths, DriveDestinations) {
  InstallationState state;
  state.setInstallDir("D:\\Apps\\Demo");
  std::snprintf(state.m_szProgramFiles, sizeof state.m_szProgramFiles, "%s", "C:\\Program Files (x86)");
  EXPECT_EQ(filePathOf(state, "C:\\Tools", "t.exe"), "C:\\Tools\\t.exe");
  EXPECT_EQ(filePathOf(state, "c:/Tools/", "t.exe"), "c:\\Tools\\t.exe");
  EXPECT_EQ(filePathOf(state, "C:\\", "t.exe"), "C:\\t.exe");
  EXPECT_EQ(filePathOf(state, "<ProgramFiles>\\Acme", "t.exe"), "C:\\Program Files (x86)\\Acme\\t.exe");
  EXPECT_EQ(filePathOf(state, "C:x", "t.exe"), "");
  EXPECT_EQ(filePathOf(state, "C:\\Tools\\..\\Windows", "win.ini"), "");

  FileLocation location;
  ASSERT_TRUE(locateFile(state, "<InstallDir>\\bin", "app.exe", location));
  EXPECT_EQ(location.directory, "D:\\Apps\\Demo\\bin");
  EXPECT_EQ(location.folder, "D:\\Apps\\Demo");
  EXPECT_TRUE(location.inInstallDir);
  ASSERT_TRUE(locateFile(state, "<ProgramFiles>\\Acme", "t.exe", location));
  EXPECT_EQ(location.folder, "C:\\Program Files (x86)");
  EXPECT_FALSE(location.inInstallDir);
  ASSERT_TRUE(locateFile(state, "C:\\Tools", "t.exe", location));
  EXPECT_EQ(location.folder, "");

  // A share as the installation directory keeps its two leading backslashes.
  state.setInstallDir("\\\\server\\share\\Demo\\");
  EXPECT_EQ(filePathOf(state, "<InstallDir>", "a.txt"), "\\\\server\\share\\Demo\\a.txt");
  // An expansion that would not fit leaves no path rather than a macro.
  state.setInstallDir("C:\\" + std::string(600, 'a'));
  EXPECT_EQ(filePathOf(state, "<InstallDir>", "a.txt"), "");
}

// The locator a scan reads a whole list with gives every line the location
// the line gives alone, whether or not the line before it had the same
// destination: a refused name after a good one, a good one after a refused
// one, a refused destination, a destination back after another one, a drive
// (no folder) after a macro.
TEST(FilePaths, LocatorAgreesWithEachLine) {
  InstallationState state;
  state.setInstallDir("D:\\Apps\\Demo");
  std::snprintf(state.m_szProgramFiles, sizeof state.m_szProgramFiles, "%s", "C:\\Program Files (x86)");
  std::vector<std::string> lines;
  for (const Row& row : kRows) lines.push_back(std::string("0,0,0,") + row.directory + "," + row.fileName + ",8,\n");
  const std::vector<std::string> more = {
      "0,0,0,<InstallDir>\\sub,a.txt,8,\n", "0,0,0,<InstallDir>\\sub,con,8,\n", "0,0,0,<InstallDir>\\sub,b.txt,8,\n",
      "0,0,0,<InstallDir>\\..\\x,a.txt,8,\n", "0,0,0,<InstallDir>\\..\\x,b.txt,8,\n", "0,0,0,<InstallDir>\\sub,c.txt,8,\n",
      "0,0,0,<ProgramFiles>\\sub,c.txt,8,\n", "0,0,0,<InstallDir>\\sub,c.txt,8,\n", "0,0,0,<InstallDir>\\sub\n",
      "0,0,0,<InstallDir>\\sub,d.txt,8,\n", "0,0,0,C:\\Tools,t.exe,8,\n", "0,0,0,<ProgramFiles>,p.txt,8,\n",
      "0,0,0,C:\\Tools,u.exe,8,\n"};
  lines.insert(lines.end(), more.begin(), more.end());
  FileLocator locator(state);
  FileLocation each;
  for (const std::string& line : lines) {
    FileLocation alone;
    const bool located = locateFileLine(state, line, alone);
    FileLocation before = each;
    ASSERT_EQ(locator.locateLine(line, each), located) << line;
    if (!located) {
      EXPECT_EQ(each.path, before.path) << line;  // left as it was
      continue;
    }
    EXPECT_EQ(each.directory, alone.directory) << line;
    EXPECT_EQ(each.name, alone.name) << line;
    EXPECT_EQ(each.path, alone.path) << line;
    EXPECT_EQ(each.folder, alone.folder) << line;
    EXPECT_EQ(each.inInstallDir, alone.inInstallDir) << line;
  }
}

// A removal reads records that may have been changed since the installation:
// it deletes only inside the installation directory or the folder a line's
// macro names, never through a link, runs removal programs only from the
// installation directory, and the emptied directories go up to that folder.
class RemovalBoundsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(pf());
    fs::create_directories(outside());
    m_state.setInstallDir(inst().string());
    std::snprintf(m_state.m_szProgramFiles, sizeof m_state.m_szProgramFiles, "%s", pf().c_str());
    m_choice.language = 1;
  }

  fs::path pf() const { return m_temp.path() / "pf"; }
  fs::path inst() const { return pf() / "Demo"; }
  fs::path outside() const { return m_temp.path() / "outside"; }

  // A file line of feature 0 that the last scan found.
  void add(const std::string& directory, const std::string& fileName, int runBeforeRemoval = 0) {
    TestProduct product;
    ProductFile file;
    file.directory = directory;
    file.fileName = fileName;
    file.runBeforeRemoval = runBeforeRemoval;
    file.removalArguments = "-u";
    product.files = {file};
    m_state.m_aFileLines.push_back(product.fileLine(0));
    m_state.m_aInstalledState.push_back("1,00000000,01d70000\n");
  }

  void remove() { settledRemoval(m_state, m_host, m_choice, 0, 0); }

  std::string shown(const fs::path& path) const { return windowsForm(path.string()); }

  TemporaryDirectory m_temp;
  InstallationState m_state;
  RecordingHost m_host;
  OptionsChoice m_choice;
};

TEST_F(RemovalBoundsTest, OnlyInsideTheInstallationOrTheMacrosFolder) {
  writeText(pf() / "Acme" / "deep" / "tool.exe", "tool");
  add("C:\\Windows", "win.ini");
  add("<ProgramFiles>\\Acme\\deep", "tool.exe", 1);
  remove();
  EXPECT_EQ(m_host.logLines, (std::vector<std::string>{
                                 "Skipped (outside the installation directory): C:\\Windows\\win.ini",
                                 "Not run (not a file of the installation directory): " +
                                     shown(pf() / "Acme" / "deep" / "tool.exe"),
                                 "Removed: " + shown(pf() / "Acme" / "deep" / "tool.exe"),
                             }));
  EXPECT_TRUE(m_host.calls.empty());  // no program run
  EXPECT_FALSE(fs::exists(pf() / "Acme"));
  EXPECT_TRUE(fs::exists(pf()));  // the folder the macro names stays, empty as it is
}

TEST_F(RemovalBoundsTest, TheEmptiedParentsGoUpToTheInstallationDirectory) {
  writeText(inst() / "a" / "b" / "x.txt", "x");
  writeText(inst() / "run.exe", "program");
  add("<InstallDir>\\a\\b", "x.txt");
  add("<InstallDir>", "run.exe", 1);
  remove();
  EXPECT_EQ(m_host.calls, std::vector<std::string>{"run: " + shown(inst() / "run.exe") + " | run.exe -u"});
  EXPECT_FALSE(fs::exists(inst()));  // the installation directory itself may go
  EXPECT_TRUE(fs::exists(pf()));     // its parent stays
}

TEST_F(RemovalBoundsTest, NothingThroughALink) {
  writeText(outside() / "a.txt", "not the installation's");
  writeText(outside() / "t.exe", "not the installation's");
  fs::permissions(outside() / "t.exe", fs::perms::owner_write, fs::perm_options::remove);
  fs::create_directories(inst());
  fs::create_directory_symlink(outside(), inst() / "sub");
  fs::create_symlink(outside() / "t.exe", inst() / "t.exe");
  add("<InstallDir>\\sub", "a.txt");
  add("<InstallDir>", "t.exe", 1);
  remove();
  EXPECT_EQ(m_host.logLines, (std::vector<std::string>{
                                 "Skipped (reached through a link): " + shown(inst() / "sub" / "a.txt"),
                                 "Not run (not a file of the installation directory): " + shown(inst() / "t.exe"),
                                 "Removed: " + shown(inst() / "t.exe"),
                             }));
  EXPECT_TRUE(m_host.calls.empty());
  EXPECT_EQ(readText(outside() / "a.txt"), "not the installation's");
  // The link in the file's place went; what it led to keeps its bytes and its read-only mode.
  EXPECT_EQ(readText(outside() / "t.exe"), "not the installation's");
  EXPECT_EQ(fs::status(outside() / "t.exe").permissions() & fs::perms::owner_write, fs::perms::none);
  EXPECT_TRUE(fs::is_symlink(inst() / "sub"));
}
