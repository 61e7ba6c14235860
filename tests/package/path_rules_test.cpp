// The shared path rules: names a file list may carry, destinations, the
// usable installation directory and its normal form, and "inside a folder".
#include <gtest/gtest.h>

#include "path_rules.h"

TEST(PathRules, FileNames) {
  const struct {
    const char* name;
    NameFault fault;
  } cases[] = {
      {"readme.txt", NameFault::kNone},          {".hidden", NameFault::kNone},
      {"a b.txt", NameFault::kNone},             {"consul.txt", NameFault::kNone},
      {"com10", NameFault::kNone},               {"\xe8\xa1\xa8.txt", NameFault::kNone},
      {"", NameFault::kEmpty},                   {"a,b", NameFault::kComma},
      {"a,<b", NameFault::kForbiddenCharacter},  {",con", NameFault::kComma},
      {"con.a,b", NameFault::kDeviceName},       {"a,.", NameFault::kTrailingDotOrBlank},
      {"sub\\x", NameFault::kForbiddenCharacter}, {"../x", NameFault::kForbiddenCharacter},
      {"a:b", NameFault::kForbiddenCharacter},   {"a*", NameFault::kForbiddenCharacter},
      {"tab\there", NameFault::kForbiddenCharacter}, {"\x95\\.txt", NameFault::kForbiddenCharacter},
      {".", NameFault::kTrailingDotOrBlank},     {"..", NameFault::kTrailingDotOrBlank},
      {"a.", NameFault::kTrailingDotOrBlank},    {"a ", NameFault::kTrailingDotOrBlank},
      {"con", NameFault::kDeviceName},           {"NUL.txt", NameFault::kDeviceName},
      {"Com1.log", NameFault::kDeviceName},      {"lpt9", NameFault::kDeviceName},
      {"aux .txt", NameFault::kDeviceName},      {"prn.a.b", NameFault::kDeviceName},
  };
  for (const auto& c : cases) EXPECT_EQ(nameFault(c.name), c.fault) << c.name;
}

TEST(PathRules, Destinations) {
  const struct {
    const char* directory;
    DestinationFault fault;
  } cases[] = {
      {"<InstallDir>", DestinationFault::kNone},
      {"<InstallDir>\\sub\\deep", DestinationFault::kNone},
      {"<InstallDir>/sub//deep/", DestinationFault::kNone},
      {"<InstallDir>sub", DestinationFault::kNone},
      {"<ProgramFiles>\\Acme", DestinationFault::kNone},
      {"<ProgramFiles64>", DestinationFault::kNone},
      {"C:\\Tools", DestinationFault::kNone},
      {"c:/", DestinationFault::kNone},
      {"", DestinationFault::kNoRoot},
      {"sub", DestinationFault::kNoRoot},
      {"\\Tools", DestinationFault::kNoRoot},
      {"C:x", DestinationFault::kNoRoot},
      {"C:", DestinationFault::kNoRoot},
      {"1:\\x", DestinationFault::kNoRoot},
      {"<installdir>", DestinationFault::kNoRoot},
      {"\\\\server\\share", DestinationFault::kNoRoot},
      {"<InstallDir>\\..\\x", DestinationFault::kDotFolder},
      {"<InstallDir>\\.", DestinationFault::kDotFolder},
      {"C:\\a\\..", DestinationFault::kDotFolder},
      {"<InstallDir>..", DestinationFault::kDotFolder},
      {"<InstallDir>\\con", DestinationFault::kBadFolderName},
      {"<InstallDir>\\a:b", DestinationFault::kBadFolderName},
      {"<InstallDir>\\<ProgramFiles>", DestinationFault::kBadFolderName},
      {"C:\\a.\\b", DestinationFault::kBadFolderName},
  };
  for (const auto& c : cases) EXPECT_EQ(destinationFault(c.directory), c.fault) << c.directory;
  EXPECT_TRUE(isSafeFileLocation("<InstallDir>\\bin", "app.exe"));
  EXPECT_FALSE(isSafeFileLocation("<InstallDir>\\bin", "..\\app.exe"));
  EXPECT_FALSE(isSafeFileLocation("<InstallDir>\\..", "app.exe"));
}

TEST(PathRules, InstallDirectories) {
  const struct {
    const char* directory;
    const char* normalised;  // empty: not usable
  } cases[] = {
      {"C:\\Demo", "C:\\Demo"},
      {"d:/apps//demo/", "d:\\apps\\demo"},
      {"C:\\Program Files (x86)\\A", "C:\\Program Files (x86)\\A"},
      {"C:\\Apps, Inc\\Demo", "C:\\Apps, Inc\\Demo"},
      {"\\\\s,<x>\\share\\Demo", ""},  // a comma hides no other fault
      {"C:\\a,b\n\\Demo", ""},
      {"\\\\server\\share\\Demo", "\\\\server\\share\\Demo"},
      {"//server/share/Demo/", "\\\\server\\share\\Demo"},
      {"\\\\server\\share", ""},  // the root of a share
      {"C:\\", ""},               // the root of a drive
      {"C:", ""},
      {"", ""},
      {"Demo", ""},
      {"\\Demo", ""},
      {"C:Demo", ""},
      {"\\\\", ""},
      {"\\\\server", ""},
      {"\\\\\\server\\share\\x", ""},
      {"\\\\.\\PhysicalDrive0", ""},
      {"\\\\.\\C:\\Demo", ""},
      {"\\\\?\\C:\\Demo", ""},
      {"C:\\con\\x", ""},
      {"C:\\Apps\\LPT1.txt", ""},
      {"C:\\a\\..\\..\\x", ""},
      {"C:\\a\\.\\x", ""},
      {"C:\\De|mo", ""},
      {"C:\\a:b", ""},
      {"C:\\a*", ""},
      {"C:\\a.\\b", ""},
      {"C:\\<InstallDir>", ""},
  };
  for (const auto& c : cases) {
    std::string normalised = "untouched";
    EXPECT_EQ(normaliseInstallDirectory(c.directory, normalised), *c.normalised != 0) << c.directory;
    EXPECT_EQ(normalised, *c.normalised ? c.normalised : "untouched") << c.directory;
  }
  EXPECT_TRUE(isUsableInstallDirectory("C:\\" + std::string(kMaxInstallDirLength - 3, 'a')));
  EXPECT_FALSE(isUsableInstallDirectory("C:\\" + std::string(kMaxInstallDirLength - 2, 'a')));
}

TEST(PathRules, InsideFolder) {
  EXPECT_TRUE(isInsideFolder("C:\\Apps\\Demo\\a.txt", "C:\\Apps\\Demo"));
  EXPECT_TRUE(isInsideFolder("c:\\apps\\DEMO\\sub\\a.txt", "C:\\Apps\\Demo"));
  EXPECT_TRUE(isInsideFolder("C:/Apps/Demo/a.txt", "C:\\Apps\\Demo"));
  EXPECT_TRUE(isInsideFolder("C:\\a.txt", "C:\\"));
  EXPECT_FALSE(isInsideFolder("C:\\Apps\\Demo", "C:\\Apps\\Demo"));
  EXPECT_FALSE(isInsideFolder("C:\\Apps\\Demo\\", "C:\\Apps\\Demo"));
  EXPECT_FALSE(isInsideFolder("C:\\Apps\\Demo2\\a.txt", "C:\\Apps\\Demo"));
  EXPECT_FALSE(isInsideFolder("C:\\Windows\\win.ini", "C:\\Apps\\Demo"));
  EXPECT_FALSE(isInsideFolder("C:\\Apps\\Demo\\a.txt", ""));
}
