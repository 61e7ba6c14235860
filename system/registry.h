// The product's entry under HKLM\SOFTWARE\Microsoft\Windows\CurrentVersion\Uninstall.
// A 32-bit process on 64-bit Windows writes it under WOW6432Node through the
// registry's redirection, which is where the installed-programs list looks for
// 32-bit entries: the default view is kept on purpose.
#pragma once

#include <string>

#include "registry_entry.h"

// Creates or opens the key and writes its values; existing other values stay.
// Fails silently.
void registerUninstallEntry(const UninstallEntry& entry);
// Deletes the key with all its values and subkeys; fails silently.
void removeUninstallEntry(const std::string& keyName);
