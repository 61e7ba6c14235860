// What the finishing steps derive from the installation state: the length of
// the uninstaller copy and the values of the uninstall entry.
//
// Edge cases: without a package the copy is the whole running file; a slot 0
// offset beyond the file (a damaged directory) never asks for more bytes than
// were read. The registered command quotes the program path, so a
// "C:\Program.exe" can never run in its place, and keeps the tail
// " /uninstall=<language>,<directory>" that the copy reads back.
#pragma once

#include <cstddef>
#include <cstdint>

#include "host.h"
#include "registry_entry.h"
#include "state.h"

// Bytes of the running executable that make the uninstaller copy.
std::size_t uninstallerCopyLength(const InstallationState& state, std::size_t fileSize);

// KiB (rounded up) of the applicable files of the selected features.
uint32_t installedSizeKb(const InstallationState& state, const OptionsChoice& choice);

// The entry registered for the installation: key "%s%s" of product and
// version, display name "%s V%s (c)%s", the quoted uninstaller copy with
// " /uninstall=%u,%s", version, company, directory, the copy as icon.
UninstallEntry uninstallEntryFor(const InstallationState& state, const OptionsChoice& choice);

// The key a removal deletes: the same "%s%s".
std::string uninstallKeyName(const InstallationState& state);
