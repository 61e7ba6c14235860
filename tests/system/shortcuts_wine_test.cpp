// Shortcuts on the shell folders of the test prefix: links read back through
// IShellLinkA, replaced, removed with their folder levels when those are empty.
#include <windows.h>

#include <objbase.h>
#include <shlobj.h>

#include <gtest/gtest.h>

#include "files.h"
#include "scratch_directory.h"
#include "shortcuts.h"

namespace {
// The kind goes straight to SHGetFolderPathA, so the kFolder constants the tests pass in must be
// CSIDL values. A failed lookup is recorded with its kind but does not stop the test.
std::string shellFolder(int kind) {
  char path[MAX_PATH] = {};
  EXPECT_EQ(SHGetFolderPathA(nullptr, kind, nullptr, SHGFP_TYPE_CURRENT, path), S_OK) << kind;
  return path;
}

// The target of a link file, or "<no link>" when it cannot be loaded.
std::string linkTarget(const std::string& linkPath) {
  // Stays as it is unless every step below succeeds, so a missing or unreadable link gives a
  // readable mismatch in EXPECT_EQ.
  std::string result = "<no link>";
  CoInitialize(nullptr);
  IShellLinkA* link = nullptr;
  if (SUCCEEDED(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkA,
                                 reinterpret_cast<void**>(&link)))) {
    IPersistFile* file = nullptr;
    wchar_t wide[MAX_PATH];
    // IPersistFile::Load takes only a wide path; the length of -1 converts the terminating null as
    // well.
    MultiByteToWideChar(CP_ACP, 0, linkPath.c_str(), -1, wide, MAX_PATH);
    if (SUCCEEDED(link->QueryInterface(IID_IPersistFile, reinterpret_cast<void**>(&file)))) {
      char target[MAX_PATH] = {};
      // SLGP_RAWPATH gives the target as stored in the link, with environment variables left
      // unexpanded.
      if (SUCCEEDED(file->Load(wide, STGM_READ)) && SUCCEEDED(link->GetPath(target, MAX_PATH, nullptr, SLGP_RAWPATH)))
        result = target;
      file->Release();
    }
    link->Release();
  }
  // Comes after both Release calls, since the interfaces must not be used once COM is closed on
  // this thread.
  CoUninitialize();
  return result;
}

// Each test uses folder names of its own, so a failed one leaves nothing in another's way.
class Shortcuts : public ::testing::Test {
 protected:
  // The two targets really exist because createShortcut makes no link for a missing one. They live
  // in the scratch directory, but the links go to the real Programs folder, which the scratch
  // cleanup does not reach, so each test removes its own.
  void SetUp() override {
    m_strFolder = std::string("Voxa ") + ::testing::UnitTest::GetInstance()->current_test_info()->name();
    scratch.makeFile("app\\first.exe");
    scratch.makeFile("app\\second.exe");
    m_strPrograms = shellFolder(kFolderCommonPrograms);
  }
  std::string programs(const std::string& relative) const { return m_strPrograms + "\\" + relative; }

  ScratchDirectory scratch;
  std::string m_strFolder;
  std::string m_strPrograms;
};
}  // namespace

TEST_F(Shortcuts, CreatesTheLinkWithItsFoldersAndRemovesThemWhenEmpty) {
  // Folder, subfolder and name become two directory levels and a file: Programs\Voxa <test
  // name>\Tools\First.lnk.
  const std::string link = programs(m_strFolder + "\\Tools\\First.lnk");
  // Each operation names the link it made or deleted (the run's log shows it), nothing when there was none.
  EXPECT_EQ(createShortcut(kFolderCommonPrograms, scratch / "app\\first.exe", m_strFolder, "Tools", "First"), link);
  EXPECT_EQ(linkTarget(link), scratch / "app\\first.exe");

  EXPECT_EQ(removeShortcut(kFolderCommonPrograms, m_strFolder, "Tools", "First"), link);
  EXPECT_FALSE(pathExists(link));
  EXPECT_EQ(removeShortcut(kFolderCommonPrograms, m_strFolder, "Tools", "First"), "");
  // One removal clears both levels, Tools and the folder above it, but must stop at the Programs
  // folder itself.
  EXPECT_FALSE(pathExists(programs(m_strFolder)));
  EXPECT_TRUE(pathExists(m_strPrograms));
}

TEST_F(Shortcuts, AnExistingLinkIsReplaced) {
  const std::string link = programs(m_strFolder + "\\Tools\\Program.lnk");
  createShortcut(kFolderCommonPrograms, scratch / "app\\first.exe", m_strFolder, "Tools", "Program");
  createShortcut(kFolderCommonPrograms, scratch / "app\\second.exe", m_strFolder, "Tools", "Program");
  EXPECT_EQ(linkTarget(link), scratch / "app\\second.exe");
  removeShortcut(kFolderCommonPrograms, m_strFolder, "Tools", "Program");
  EXPECT_FALSE(pathExists(programs(m_strFolder)));
}

// Three links in two subfolders are removed one by one: the first leaves Tools with Second.lnk,
// the second empties Tools but Extras still holds the top folder, and the third lets that go too.
TEST_F(Shortcuts, ASharedFolderStaysUntilItsLastShortcutGoes) {
  createShortcut(kFolderCommonPrograms, scratch / "app\\first.exe", m_strFolder, "Tools", "First");
  createShortcut(kFolderCommonPrograms, scratch / "app\\second.exe", m_strFolder, "Tools", "Second");
  createShortcut(kFolderCommonPrograms, scratch / "app\\second.exe", m_strFolder, "Extras", "Second");

  removeShortcut(kFolderCommonPrograms, m_strFolder, "Tools", "First");
  EXPECT_FALSE(pathExists(programs(m_strFolder + "\\Tools\\First.lnk")));
  EXPECT_EQ(linkTarget(programs(m_strFolder + "\\Tools\\Second.lnk")), scratch / "app\\second.exe");

  removeShortcut(kFolderCommonPrograms, m_strFolder, "Tools", "Second");
  EXPECT_FALSE(pathExists(programs(m_strFolder + "\\Tools")));
  EXPECT_TRUE(pathExists(programs(m_strFolder + "\\Extras\\Second.lnk")));

  removeShortcut(kFolderCommonPrograms, m_strFolder, "Extras", "Second");
  EXPECT_FALSE(pathExists(programs(m_strFolder)));
}

TEST_F(Shortcuts, AFolderWithAFileOfTheUserStays) {
  createShortcut(kFolderCommonPrograms, scratch / "app\\first.exe", m_strFolder, "Tools", "First");
  int stage = 0;
  uint32_t error = 0;
  ASSERT_TRUE(writeWholeFile(programs(m_strFolder + "\\notes.txt"), reinterpret_cast<const unsigned char*>("n"), 1,
                             stage, error));
  // Tools is empty and goes; the level above still holds notes.txt, so the climb ends there.
  removeShortcut(kFolderCommonPrograms, m_strFolder, "Tools", "First");
  EXPECT_FALSE(pathExists(programs(m_strFolder + "\\Tools")));
  EXPECT_TRUE(pathExists(programs(m_strFolder + "\\notes.txt")));
  // Cleans up by hand what removeShortcut rightly left behind.
  EXPECT_TRUE(deleteFile(programs(m_strFolder + "\\notes.txt")));
  EXPECT_TRUE(removeDirectory(programs(m_strFolder)));
}

TEST_F(Shortcuts, AMissingTargetGetsNoLinkAndNoFolder) {
  EXPECT_EQ(createShortcut(kFolderCommonPrograms, scratch / "app\\missing.exe", m_strFolder, "Tools", "Missing"), "");
  EXPECT_FALSE(pathExists(programs(m_strFolder)));
}

TEST_F(Shortcuts, DesktopLinksAreMadeForTheUserAndRemovedFromAllUsers) {
  const std::string name = m_strFolder;
  const std::string userLink = shellFolder(kFolderUserDesktop) + "\\" + name + ".lnk";
  const std::string commonLink = shellFolder(kFolderCommonDesktop) + "\\" + name + ".lnk";
  // With one path for both, the checks below could not tell the user's desktop from the common
  // one.
  ASSERT_NE(userLink, commonLink);
  // Empty folder names put the link directly on the desktop.
  createShortcut(kFolderUserDesktop, scratch / "app\\first.exe", "", "", name);
  EXPECT_EQ(linkTarget(userLink), scratch / "app\\first.exe");
  EXPECT_FALSE(pathExists(commonLink));

  // Creation only made the user's link, so a copy supplies the common one to remove; FALSE lets it
  // overwrite a leftover.
  ASSERT_TRUE(CopyFileA(userLink.c_str(), commonLink.c_str(), FALSE));
  removeShortcut(kFolderCommonDesktop, "", "", name);
  EXPECT_FALSE(pathExists(commonLink));
  EXPECT_TRUE(pathExists(userLink));
  // With no folder levels given, removal must not take the desktop folder itself.
  EXPECT_TRUE(pathExists(shellFolder(kFolderCommonDesktop)));
  EXPECT_TRUE(deleteFile(userLink));
}
