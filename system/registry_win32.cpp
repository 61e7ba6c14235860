// The uninstall entry through the ANSI registry calls, in the default view
// (see registry.h for why there is no WOW64 flag).
#include <windows.h>

#include <shlwapi.h>

#include <cstdio>

#include "registry.h"

namespace {
constexpr std::size_t kKeyPathSize = 8192;
constexpr char kUninstallListKey[] = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall";

// The key path below HKLM; false for a name that is empty or does not fit,
// where the path would name the whole list or a different product's entry.
bool uninstallKeyPath(const std::string& keyName, char (&path)[kKeyPathSize]) {
  if (keyName.empty()) return false;
  const int length =
      std::snprintf(path, kKeyPathSize, "%s\\%s", kUninstallListKey, keyName.c_str());
  return length > 0 && static_cast<std::size_t>(length) < kKeyPathSize;
}

// A REG_SZ value, empty when it is missing or of another type.
std::string readText(HKEY key, const char* name) {
  char value[4096];
  DWORD type = 0, size = sizeof value - 1;
  if (RegQueryValueExA(key, name, nullptr, &type, reinterpret_cast<BYTE*>(value), &size) != ERROR_SUCCESS ||
      (type != REG_SZ && type != REG_EXPAND_SZ))
    return std::string();
  value[size < sizeof value ? size : sizeof value - 1] = 0;
  return value;
}

void setText(HKEY key, const char* name, const std::string& value) {
  RegSetValueExA(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                 static_cast<DWORD>(value.size() + 1));
}

void setNumber(HKEY key, const char* name, DWORD value) {
  RegSetValueExA(key, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), sizeof value);
}
}  // namespace

void registerUninstallEntry(const UninstallEntry& entry) {
  char path[kKeyPathSize];
  if (!uninstallKeyPath(entry.keyName, path)) return;
  HKEY key;
  if (RegCreateKeyA(HKEY_LOCAL_MACHINE, path, &key) != ERROR_SUCCESS) return;
  setText(key, "DisplayName", entry.displayName);
  setText(key, "UninstallString", entry.uninstallString);
  setNumber(key, "NoModify", 0);
  setText(key, "DisplayVersion", entry.displayVersion);
  setText(key, "Publisher", entry.publisher);
  setText(key, "InstallLocation", entry.installLocation);
  setText(key, "DisplayIcon", entry.displayIcon);
  setNumber(key, "EstimatedSize", entry.estimatedSizeKb);
  setNumber(key, "NoRepair", 1);
  if (!entry.quietUninstallString.empty()) setText(key, "QuietUninstallString", entry.quietUninstallString);
  RegCloseKey(key);
}

void removeUninstallEntry(const std::string& keyName) {
  char path[kKeyPathSize];
  if (!uninstallKeyPath(keyName, path)) return;
  SHDeleteKeyA(HKEY_LOCAL_MACHINE, path);
}

std::vector<UninstallEntry> readUninstallEntries() {
  std::vector<UninstallEntry> entries;
  HKEY list;
  if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, kUninstallListKey, 0, KEY_READ, &list) != ERROR_SUCCESS)
    return entries;
  char name[256];
  for (DWORD index = 0;; ++index) {
    DWORD length = sizeof name;
    const LONG status = RegEnumKeyExA(list, index, name, &length, nullptr, nullptr, nullptr, nullptr);
    if (status == ERROR_NO_MORE_ITEMS) break;
    if (status != ERROR_SUCCESS) continue;
    HKEY key;
    if (RegOpenKeyExA(list, name, 0, KEY_READ, &key) != ERROR_SUCCESS) continue;
    UninstallEntry entry;
    entry.keyName = name;
    entry.displayName = readText(key, "DisplayName");
    entry.uninstallString = readText(key, "UninstallString");
    RegCloseKey(key);
    entries.push_back(std::move(entry));
  }
  RegCloseKey(list);
  return entries;
}
