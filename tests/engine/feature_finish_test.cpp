// The finishing steps on real temporary directories: the uninstaller copy and
// the records, programs, shortcuts and the uninstall entry, the closing
// program, and the removal of a whole installation.
#include <gtest/gtest.h>

#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstring>
#include <filesystem>

#include "catalogue.h"
#include "engine.h"
#include "feature_pass.h"
#include "feature_product.h"
#include "file_path.h"
#include "pe_image.h"
#include "recording_host.h"
#include "settled_pass.h"
#include "signature.h"

namespace fs = std::filesystem;

namespace {

const char kImage[] = "MZ the setup image, which the uninstaller copy must equal";
const char kInstInfo[] = "VOXASETUP,Demo,2.1,Acme,<ProgramFiles>\\Demo,123,0,0,0\r\n";
const char kFileListZip[] = "PK stand-in for filelist.zip";

// Copies the bytes into a new array that the returned block owns. No terminating zero is added and
// the block carries no length, so a caller has to set the matching size field of the state as
// well.
HeapBlock blockOf(const std::string& bytes) {
  HeapBlock block(new unsigned char[bytes.size()]);
  std::memcpy(block.get(), bytes.data(), bytes.size());
  return block;
}

// Writes past `bytes` fail while it lives, as on a full disk.
class FileSizeLimit {
 public:
  // Going over the limit raises SIGXFSZ, which ends the process by default. With the signal
  // ignored the write call itself fails, and that is the error the code under test has to handle.
  explicit FileSizeLimit(rlim_t bytes) : m_previous(std::signal(SIGXFSZ, SIG_IGN)) {
    getrlimit(RLIMIT_FSIZE, &m_old);
    // Only the soft limit drops. A process without privileges cannot raise a lowered hard limit
    // again, so the destructor could not restore it.
    const rlimit limit{bytes, m_old.rlim_max};
    setrlimit(RLIMIT_FSIZE, &limit);
  }
  // Undone in reverse order: the limit goes first, so that it is at no time in force while the
  // signal can end the process.
  ~FileSizeLimit() {
    setrlimit(RLIMIT_FSIZE, &m_old);
    std::signal(SIGXFSZ, m_previous);
  }

 private:
  void (*m_previous)(int);
  rlimit m_old;
};

// Paths of the entries directly in the folder whose names begin with "~vx"; rfind from position 0
// matches only at the start of the name. The tests expect an empty list once a run is settled,
// whether it succeeded or was put back.
std::vector<std::string> journalNames(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder))
    if (entry.path().filename().string().rfind("~vx", 0) == 0) names.push_back(entry.path().string());
  return names;
}

// Gives each test a temporary directory with "inst" as the installation and "work" as the working
// directory, a state filled in for the product Demo 2.1, and a host that lists the calls it gets,
// so that a test can compare both what was asked for and in which order.
class FinishTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(inst());
    fs::create_directories(work());
    m_state.setInstallDir(inst().string());
    m_state.m_strProduct = "Demo";
    m_state.m_strVersion = "2.1";
    m_state.m_strCompany = "Acme";
    m_state.m_pInstInfo = blockOf(kInstInfo);
    // sizeof counts the terminating zero of the literal; without the - 1 the record on disk would
    // be one byte longer than the text.
    m_state.m_nInstInfoSize = sizeof kInstInfo - 1;
    m_state.m_pFileListZip = blockOf(kFileListZip);
    m_state.m_nFileListZipSize = sizeof kFileListZip - 1;
    m_choice.selected = {1};
    // Comes back in the uninstall command, as "/uninstall=5,".
    m_choice.language = 5;
  }

  fs::path inst() const { return m_temp.path() / "inst"; }
  fs::path work() const { return m_temp.path() / "work"; }
  // Resolves the name with the program's own path function, so that expected paths are spelled
  // exactly as in the calls and messages they are compared with.
  std::string installed(const std::string& name) const { return filePathOf(m_state, "<InstallDir>", name); }

  void package(const std::map<std::string, std::string>& entries) {
    writePackageFile(m_state, (m_temp.path() / "setup.exe").string(), kImage, entries);
  }

  // Adds a shortcut under Acme\Demo. forInstall decides which run acts on it: finishInstallation
  // creates links for entries that have it set and takes away those of entries that have not,
  // while finishRemoval leaves the set ones alone.
  void shortcut(const std::string& name, const std::string& target, bool programsMenu, bool desktop, bool forInstall) {
    ShortcutEntry entry;
    entry.shortcutName = name;
    entry.target = target;
    entry.shortcutFolder = "Acme";
    entry.shortcutSubfolder = "Demo";
    entry.programsMenu = programsMenu;
    entry.desktop = desktop;
    entry.forInstall = forInstall;
    m_state.m_aShortcutEntries.push_back(entry);
  }

  void run(const std::string& program, const std::string& name, const std::string& arguments) {
    RunEntry entry;
    entry.program = program;
    entry.programName = name;
    entry.arguments = arguments;
    m_state.m_aRunEntries.push_back(entry);
  }

  // As the worker runs it: through a placement, settled by the result.
  int finish() {
    // The finishing steps only report a result; settlePlacement then keeps or puts back what they
    // wrote. Tests of restored files depend on both calls, and the value they see is the one
    // settlePlacement returns.
    LoggedPlacement placement(m_host);
    const int result = finishInstallation(m_state, m_host, m_choice, work().string(), placement.placement());
    return settlePlacement(m_state, m_host, placement.placement(), result);
  }

  // Declared first and so destroyed last, after the state and the host that were given paths
  // inside it.
  TemporaryDirectory m_temp;
  InstallationState m_state;
  RecordingHost m_host;
  OptionsChoice m_choice;
};

}  // namespace

TEST_F(FinishTest, InstallationLeavesWhatARemovalNeedsAndRegisters) {
  package({{"0-0.zip", "archive bytes"}, {"endlaunch.exe", "closing program"}});
  writeText(inst() / "app.exe", "installed program");
  run(installed("app.exe"), "app.exe", "+" + installed("port.sys"));
  // No tool.exe is written to the directory, yet its run is expected below: unlike a shortcut, a
  // program to run is handed to the host without its file being there.
  run(installed("tool.exe"), "tool.exe", "");
  shortcut("App", installed("app.exe"), 1, 1, 1);
  shortcut("Gone", installed("missing.exe"), 1, 1, 1);  // never placed: no link to nothing
  shortcut("Old", installed("app.exe"), 1, 1, 0);       // recorded by a removal: taken away first

  EXPECT_EQ(finish(), 1);
  EXPECT_EQ(readText(inst() / "voxasetup.exe"), std::string(kImage));
  EXPECT_EQ(readText(inst() / "instinfo.txt"), std::string(kInstInfo));
  EXPECT_EQ(readText(inst() / "filelist.zip"), std::string(kFileListZip));
  const std::string closing = workingFilePath(work().string(), "endlaunch.exe");
  // The order matters as much as the calls: programs run first, old shortcuts go before new ones
  // are made, the product is registered once its files and links are in place, and the closing
  // program comes last. The one entry Old gives three removals, the one entry App two links, and
  // Gone gives none.
  EXPECT_EQ(m_host.calls, (std::vector<std::string>{
                              "run: " + installed("app.exe") + " | app.exe +" + installed("port.sys"),
                              "run: " + installed("tool.exe") + " | tool.exe ",
                              "unshortcut: 23 Acme\\Demo\\Old",
                              "unshortcut: 0 \\\\Old",
                              "unshortcut: 25 \\\\Old",
                              "shortcut: 23 Acme\\Demo\\App -> " + installed("app.exe"),
                              "shortcut: 0 \\\\App -> " + installed("app.exe"),
                              "register: Demo2.1",
                              "run: " + closing + " | endlaunch.exe " + inst().string(),
                          }));
  ASSERT_EQ(m_host.registered.size(), 1u);
  const UninstallEntry& entry = m_host.registered[0];
  EXPECT_EQ(entry.displayName, "Demo V2.1 (c)Acme");
  // The program path is in quotes because it may contain blanks. The language number and the
  // installation directory follow as one argument, separated by a comma.
  EXPECT_EQ(entry.uninstallString, "\"" + installed("voxasetup.exe") + "\" /uninstall=5," + inst().string());
  EXPECT_EQ(entry.displayIcon, installed("voxasetup.exe"));
  EXPECT_EQ(entry.installLocation, inst().string());
  EXPECT_FALSE(fs::exists(work()));  // the closing program's copy went, then the directory
  EXPECT_EQ(m_state.status(), loadMessage(kMsgDone));
  EXPECT_EQ(m_state.m_nStepProgress, 100);
  EXPECT_EQ(m_state.m_nTotalProgress, 100);
}

TEST_F(FinishTest, ClosingProgramAsksForAQuietEnd) {
  package({{"0-0.zip", "archive bytes"}, {"endlaunch.exe", "closing program"}});
  // The key is the program's name, a blank and its arguments, the same text that follows the bar
  // in a recorded run. This exit code turns the result from 1 into 2.
  m_host.exitCodes["endlaunch.exe " + inst().string()] = 21930;
  EXPECT_EQ(finish(), 2);
  EXPECT_EQ(readText(work() / "endlaunch.exe"), "closing program");  // its copy stays
  // The window is shown after the closing program has ended, since it is that program's exit code
  // that asks for it.
  EXPECT_EQ(m_host.calls.back(), "show window");
  EXPECT_NE(m_state.status(), loadMessage(kMsgDone));
}

TEST_F(FinishTest, WithoutClosingProgramOrPackage) {
  package({{"0-0.zip", "archive bytes"}});
  EXPECT_EQ(finish(), 1);
  EXPECT_EQ(m_host.calls, std::vector<std::string>{"register: Demo2.1"});

  // A web installation copies the whole running file.
  const std::string whole = readText(m_temp.path() / "setup.exe");
  // With the flag cleared the copy is no longer cut down to the image: it must equal the file with
  // its archive, as read above before the second run.
  m_state.m_bPackage = 0;
  m_host.calls.clear();
  EXPECT_EQ(finish(), 1);
  EXPECT_EQ(readText(inst() / "voxasetup.exe"), whole);
  EXPECT_EQ(m_host.calls, std::vector<std::string>{"register: Demo2.1"});
}

// A signature leaves traces in two places, the data at the end of the file and the entry in the
// header that points to it. The copy has to lose both, and its checksum must fit the changed
// header.
TEST_F(FinishTest, SignedSetupsCopyCarriesNoSignature) {
  const std::vector<unsigned char> header = pe_image::image();
  const std::string image(header.begin(), header.end());
  const std::string setup = (m_temp.path() / "setup.exe").string();
  writePackageFile(m_state, setup, image, {{"0-0.zip", "archive bytes"}});
  std::vector<unsigned char> file;
  {
    const std::string bytes = readText(setup);
    file.assign(bytes.begin(), bytes.end());
  }
  // The flag given here must be the same as in the securityEntry calls below, or the test would
  // look for the entry at another offset.
  pe_image::sign(file, false);
  writeText(setup, std::string(file.begin(), file.end()));

  EXPECT_EQ(finish(), 1);
  const std::string copy = readText(inst() / "voxasetup.exe");
  // Equal size shows that neither the archive nor the signature was copied. It is an ASSERT
  // because the reads below use offsets into the copy.
  ASSERT_EQ(copy.size(), image.size());
  const std::vector<unsigned char> copied(copy.begin(), copy.end());
  // The entry is two 32-bit values, where the signature lies and how long it is; both have to be
  // zero.
  EXPECT_EQ(pe_image::get32(copied, pe_image::securityEntry(false)), 0u);
  EXPECT_EQ(pe_image::get32(copied, pe_image::securityEntry(false) + 4), 0u);
  // Computed afresh over the finished copy. The offset of the checksum field is passed along
  // because the field cannot count towards its own value.
  EXPECT_EQ(pe_image::get32(copied, pe_image::kChecksum), peChecksum(copied.data(), copied.size(), pe_image::kChecksum));
  // Everything else is the image as it was.
  for (std::size_t at : {std::size_t(0), std::size_t(0x200), copy.size() - 1}) EXPECT_EQ(copy[at], image[at]) << at;
}

TEST_F(FinishTest, UninstallerCopyFailures) {
  package({{"0-0.zip", "archive bytes"}});
  // Without the directory the target cannot be created, which gives the write error; further down
  // the source is missing instead, which gives the open error.
  fs::remove_all(inst());
  EXPECT_EQ(finish(), -2101);
  EXPECT_EQ(m_state.m_strError, formatMessage(kMsgCannotWriteFile, installed("voxasetup.exe").c_str()));
  EXPECT_TRUE(m_host.calls.empty());  // no program, no shortcut, no entry

  fs::create_directories(inst());
  std::strcpy(m_state.m_szModulePath, (m_temp.path() / "gone.exe").c_str());
  EXPECT_EQ(finish(), -2100);
  EXPECT_EQ(m_state.m_strError, formatMessage(kMsgCannotOpenFile, m_state.m_szModulePath));
  EXPECT_TRUE(m_host.calls.empty());
}

// Without its records the product could not be removed: the run fails
// before anything announces it, and what it wrote of them is put back.
TEST_F(FinishTest, RecordCopyFailures) {
  package({{"0-0.zip", "archive bytes"}});
  // A directory of that name makes creating the file fail for every user, while a write-protected
  // folder would not stop a test run as root.
  fs::create_directories(inst() / "instinfo.txt");
  EXPECT_EQ(finish(), kResultCannotCreateRecord);
  EXPECT_EQ(m_state.m_strError, formatMessage(kMsgCannotCreateFile, installed("instinfo.txt").c_str()));
  EXPECT_NE(m_state.m_dwLastError, 0u);
  EXPECT_TRUE(m_host.calls.empty());  // no program, no shortcut, no entry
  EXPECT_FALSE(fs::exists(inst() / "voxasetup.exe"));  // new in this run: deleted

  // Over an installation: its copy and records come back as they were.
  fs::remove_all(inst() / "instinfo.txt");
  for (const char* name : {"voxasetup.exe", "instinfo.txt", "filelist.zip"})
    writeText(inst() / name, std::string("old ") + name);
  // Larger than the limit of 1024 bytes set below, while the image and instinfo.txt stay far under
  // it. So the first two files are already replaced when the third write fails, and there is
  // something to put back.
  m_state.m_pFileListZip = blockOf(std::string(4096, 'Z'));
  m_state.m_nFileListZipSize = 4096;
  {
    // The inner block ends the limit right after the run, before the test writes or checks
    // anything else.
    const FileSizeLimit limit(1024);
    EXPECT_EQ(finish(), kResultCannotWriteRecord);
  }
  EXPECT_EQ(m_state.m_strError, formatMessage(kMsgCannotWriteFile, installed("filelist.zip").c_str()));
  EXPECT_NE(m_state.m_dwLastError, 0u);
  EXPECT_TRUE(m_host.calls.empty());
  for (const char* name : {"voxasetup.exe", "instinfo.txt", "filelist.zip"})
    EXPECT_EQ(readText(inst() / name), std::string("old ") + name);
  EXPECT_EQ(journalNames(inst()), std::vector<std::string>{});
  EXPECT_EQ(finish(), 1);  // the same run without the limit replaces all three
  EXPECT_EQ(readText(inst() / "instinfo.txt"), std::string(kInstInfo));
  EXPECT_EQ(readText(inst() / "filelist.zip"), std::string(4096, 'Z'));
  EXPECT_EQ(journalNames(inst()), std::vector<std::string>{});
}

// A re-run with nothing changed leaves the copy and the records as they are;
// one that differs by a byte or in its size is written again.
TEST_F(FinishTest, SecondRunRewritesOnlyADifferingCopyOrRecord) {
  package({{"0-0.zip", "archive bytes"}});
  ASSERT_EQ(finish(), 1);
  // Two days back, so that a rewrite shows in the time stamp even on a file system with coarse
  // times.
  const auto earlier = fs::file_time_type::clock::now() - std::chrono::hours(48);
  const std::vector<std::string> names = {"voxasetup.exe", "instinfo.txt", "filelist.zip"};
  for (const std::string& name : names) fs::last_write_time(inst() / name, earlier);
  m_host.logLines.clear();
  EXPECT_EQ(finish(), 1);
  for (const std::string& name : names) EXPECT_EQ(fs::last_write_time(inst() / name), earlier) << name;
  // The line is logged although the unchanged time above shows that the copy was not rewritten.
  // Clearing the log before the run makes sure it does not stem from the first one.
  EXPECT_TRUE(std::find(m_host.logLines.begin(), m_host.logLines.end(),
                        "Uninstaller copy written: " + installed("voxasetup.exe")) != m_host.logLines.end());

  std::string damaged = readText(inst() / "voxasetup.exe");
  // Flips one bit in the middle and keeps the size, so only a comparison of the contents can find
  // it. The record below loses its first character instead and differs in size.
  damaged[damaged.size() / 2] ^= 1;
  writeText(inst() / "voxasetup.exe", damaged);
  writeText(inst() / "instinfo.txt", std::string(kInstInfo).substr(1));
  // Writing the damaged files gave them new times. They are set back, or the check for a changed
  // time would pass without any rewrite.
  for (const std::string& name : names) fs::last_write_time(inst() / name, earlier);
  EXPECT_EQ(finish(), 1);
  EXPECT_EQ(readText(inst() / "voxasetup.exe"), std::string(kImage));
  EXPECT_EQ(readText(inst() / "instinfo.txt"), std::string(kInstInfo));
  EXPECT_NE(fs::last_write_time(inst() / "voxasetup.exe"), earlier);
  // Each file is judged on its own: the undamaged record keeps its time although its neighbours
  // were replaced.
  EXPECT_EQ(fs::last_write_time(inst() / "filelist.zip"), earlier);
  EXPECT_EQ(journalNames(inst()), std::vector<std::string>{});
}

TEST_F(FinishTest, RemovalTakesEverythingButTheUsersFile) {
  for (const char* name : {"voxasetup.exe", "instinfo.txt", "filelist.zip"}) writeText(inst() / name, "x");
  fs::create_directories(inst() / "empty" / "deeper");
  fs::create_directories(work());
  shortcut("App", installed("app.exe"), 1, 1, 0);
  shortcut("Fresh", installed("app.exe"), 1, 1, 1);  // recorded by an installation: not removed
  EXPECT_EQ(finishRemoval(m_state, m_host, m_choice, work().string()), 1);
  EXPECT_FALSE(fs::exists(inst()));
  EXPECT_FALSE(fs::exists(work()));
  EXPECT_EQ(m_host.calls, (std::vector<std::string>{"unshortcut: 23 Acme\\Demo\\App", "unshortcut: 0 \\\\App",
                                                    "unshortcut: 25 \\\\App", "unregister: Demo2.1"}));
  EXPECT_EQ(m_state.status(), loadMessage(kMsgDone));

  fs::create_directories(inst() / "empty");
  writeText(inst() / "mine.txt", "kept");
  // A file the product does not know keeps its directory in place, but the removal still counts as
  // successful and still clears the empty directory beside it.
  EXPECT_EQ(finishRemoval(m_state, m_host, m_choice, work().string()), 1);
  EXPECT_EQ(readText(inst() / "mine.txt"), "kept");
  EXPECT_FALSE(fs::exists(inst() / "empty"));
}

TEST_F(FinishTest, InstallThenRemoveLeavesNothing) {
  TestProduct product;
  product.features = {{"Main", 0}};
  ProductFile app;
  app.directory = "<InstallDir>\\bin";
  app.fileName = "app.exe";
  app.data = "program";
  app.shortcutName = "App";
  app.shortcutFolder = "Acme";
  app.shortcutSubfolder = "Demo";
  app.programsMenu = 1;
  product.files = {app};
  // Built once and used for the package, the installation and the removal, so that all three
  // describe the same files.
  const auto archives = product.archives(m_temp.path() / "scratch");
  product.loadInto(m_state, archives);
  package(archives);
  // The pass reports success with 0, the finishing steps with 1. Both are ASSERTs, since a removal
  // says nothing without a complete installation.
  ASSERT_EQ(settledPass(m_state, m_host, m_choice, work().string()), 0) << m_state.m_strError;
  ASSERT_EQ(finish(), 1);

  // A new state, as in a separate run of the uninstaller: nothing the installation kept in memory
  // can help the removal.
  InstallationState removal;
  removal.setInstallDir(inst().string());
  removal.m_strProduct = "Demo";
  removal.m_strVersion = "2.1";
  product.loadInto(removal, archives);
  scanInstalled(removal);
  removal.m_bRemoveAll = 1;
  // Succeeds whether or not the installation has already taken the working directory away.
  fs::create_directories(work());
  m_host.calls.clear();
  ASSERT_EQ(settledPass(removal, m_host, m_choice, work().string()), 0);
  EXPECT_EQ(finishRemoval(removal, m_host, m_choice, work().string()), 1);
  EXPECT_FALSE(fs::exists(inst()));
  // The product asks for the programs menu only, so a single link is removed, where an entry with
  // a desktop link as well gives three calls.
  EXPECT_EQ(m_host.calls,
            (std::vector<std::string>{"unshortcut: 23 Acme\\Demo\\App", "unregister: Demo2.1"}));
}
