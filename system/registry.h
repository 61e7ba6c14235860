// The product's entry under HKLM\SOFTWARE\Microsoft\Windows\CurrentVersion\Uninstall.
// A 32-bit process on 64-bit Windows writes it under WOW6432Node through the
// registry's redirection, which is where the installed-programs list looks for
// 32-bit entries: the default view is kept on purpose.
#pragma once

#include <string>
#include <vector>

#include "registry_entry.h"

// Creates or opens the key and writes its values; existing other values stay.
// Written: "DisplayName", "UninstallString", "DisplayVersion", "Publisher",
// "InstallLocation", "DisplayIcon" (REG_SZ), "NoModify" = 0, "NoRepair" = 1,
// "EstimatedSize" in KiB (REG_DWORD), and "QuietUninstallString" when not
// empty. Fails silently.
void registerUninstallEntry(const UninstallEntry& entry);
// Deletes the key with all its values and subkeys; fails silently.
// Both operations do nothing for an empty key name (or one too long for the
// key path): that path would be the whole list of installed programs.
void removeUninstallEntry(const std::string& keyName);
// Every entry under the Uninstall key with what tells whose installation it is
// and where: key name, "DisplayName" and "UninstallString" (the other members
// left empty: a registry read is a round trip to the system each). Unreadable
// ones are left out.
std::vector<UninstallEntry> readUninstallEntries();
