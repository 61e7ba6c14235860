// The uninstall entry in the test prefix's registry: every value read back,
// an overwrite that keeps values it does not write, and the removal.
#include <windows.h>

#include <gtest/gtest.h>

#include "registry.h"

namespace {
const char kUninstall[] = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall";

std::string keyPath(const std::string& name) { return std::string(kUninstall) + "\\" + name; }

// A key that exists but cannot be opened for reading counts as missing too.
bool keyExists(const std::string& path) {
  HKEY key;
  if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) return false;
  RegCloseKey(key);
  return true;
}

// "<type> <data>" of a value, or "absent".
std::string readValue(const std::string& path, const char* name) {
  HKEY key;
  if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) return "no key";
  BYTE data[1024];
  // The size goes in as the room in the buffer and comes back as the bytes stored. A value longer
  // than 1024 bytes makes the query fail and so reads as "absent".
  DWORD size = sizeof data, type = 0;
  const LONG status = RegQueryValueExA(key, name, nullptr, &type, data, &size);
  RegCloseKey(key);
  if (status != ERROR_SUCCESS) return "absent";
  if (type == REG_DWORD) return "dword " + std::to_string(*reinterpret_cast<DWORD*>(data));
  // The stored size of a string counts its ending null: "1.2" takes 4 bytes and gives 3
  // characters. A size of 0 is handled apart, because size - 1 would wrap round in an unsigned
  // DWORD.
  if (type == REG_SZ) return "sz " + std::string(reinterpret_cast<char*>(data), size ? size - 1 : 0);
  return "type " + std::to_string(type);
}

// The quiet uninstall string is left unset here, and a test that wants it fills it in itself.
UninstallEntry demoEntry(const std::string& keyName) {
  UninstallEntry entry;
  entry.keyName = keyName;
  entry.displayName = "Demo 1.2";
  entry.uninstallString = "\"C:\\Program Files\\Demo\\voxasetup.exe\" /uninstall=5,C:\\Program Files\\Demo";
  entry.displayVersion = "1.2";
  entry.publisher = "Demo Company";
  entry.installLocation = "C:\\Program Files\\Demo";
  entry.displayIcon = "C:\\Program Files\\Demo\\voxasetup.exe";
  entry.estimatedSizeKb = 123456;
  return entry;
}

// NoModify and NoRepair have no field in the entry, so their expected values, 0 and 1, are fixed
// here.
void expectValues(const std::string& path, const UninstallEntry& entry) {
  EXPECT_EQ(readValue(path, "DisplayName"), "sz " + entry.displayName);
  EXPECT_EQ(readValue(path, "UninstallString"), "sz " + entry.uninstallString);
  EXPECT_EQ(readValue(path, "NoModify"), "dword 0");
  EXPECT_EQ(readValue(path, "DisplayVersion"), "sz " + entry.displayVersion);
  EXPECT_EQ(readValue(path, "Publisher"), "sz " + entry.publisher);
  EXPECT_EQ(readValue(path, "InstallLocation"), "sz " + entry.installLocation);
  EXPECT_EQ(readValue(path, "DisplayIcon"), "sz " + entry.displayIcon);
  EXPECT_EQ(readValue(path, "EstimatedSize"), "dword " + std::to_string(entry.estimatedSizeKb));
  EXPECT_EQ(readValue(path, "NoRepair"), "dword 1");
}
}  // namespace

TEST(UninstallEntry, WritesEveryValueAndTheRemovalTakesTheWholeKey) {
  const UninstallEntry entry = demoEntry("VoxaRegistryTest1.2");
  registerUninstallEntry(entry);
  expectValues(keyPath(entry.keyName), entry);
  // An entry without a quiet command must not leave a value of that name behind.
  EXPECT_EQ(readValue(keyPath(entry.keyName), "QuietUninstallString"), "absent");

  HKEY sub;
  // The subkey makes the removal harder: RegDeleteKey refuses a key that still has subkeys, so the
  // removal has to take the whole tree.
  ASSERT_EQ(RegCreateKeyA(HKEY_LOCAL_MACHINE, (keyPath(entry.keyName) + "\\Sub").c_str(), &sub), ERROR_SUCCESS);
  RegCloseKey(sub);
  removeUninstallEntry(entry.keyName);
  EXPECT_FALSE(keyExists(keyPath(entry.keyName)));
  // The parent key holds the entries of other programs and must outlive the removal.
  EXPECT_TRUE(keyExists(kUninstall));
}

TEST(UninstallEntry, AnOverwriteReplacesItsValuesAndKeepsTheOthers) {
  UninstallEntry entry = demoEntry("VoxaRegistryTest2.0");
  entry.quietUninstallString = entry.uninstallString + " /quiet";
  registerUninstallEntry(entry);
  const std::string path = keyPath(entry.keyName);
  HKEY key;
  ASSERT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, path.c_str(), 0, KEY_SET_VALUE, &key), ERROR_SUCCESS);
  // The 5 bytes are the four letters of "kept" and the ending null, which readValue takes off
  // again.
  RegSetValueExA(key, "Comments", 0, REG_SZ, reinterpret_cast<const BYTE*>("kept"), 5);
  RegCloseKey(key);

  // The key name stays the same, so the second registration meets the values of the first, with
  // "Comments" among them as a value the entry does not know.
  entry.displayName = "Demo 2.0 again";
  entry.uninstallString = "\"D:\\Demo\\voxasetup.exe\" /uninstall=1,D:\\Demo";
  entry.quietUninstallString = entry.uninstallString + " /quiet";
  entry.estimatedSizeKb = 7;
  registerUninstallEntry(entry);
  expectValues(path, entry);
  EXPECT_EQ(readValue(path, "QuietUninstallString"), "sz " + entry.quietUninstallString);
  EXPECT_EQ(readValue(path, "Comments"), "sz kept");

  removeUninstallEntry(entry.keyName);
  EXPECT_FALSE(keyExists(path));
}

TEST(UninstallEntry, AnEmptyKeyNameTouchesNoEntry) {
  const UninstallEntry other = demoEntry("VoxaRegistryTestOther");
  registerUninstallEntry(other);
  // Joined to the parent path, an empty name would lead to the Uninstall key itself: writing would
  // put values there, and removing would take every program's entry. The other entry is the
  // witness that this does not happen.
  registerUninstallEntry(demoEntry(""));
  EXPECT_EQ(readValue(kUninstall, "DisplayName"), "absent");
  removeUninstallEntry("");
  EXPECT_TRUE(keyExists(keyPath(other.keyName)));
  // This last removal also cleans up, so no test entry stays in the prefix.
  removeUninstallEntry(other.keyName);
  EXPECT_FALSE(keyExists(keyPath(other.keyName)));
}
