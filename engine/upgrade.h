// The second run: an installation of the same product (same name, any
// version) read from the installed-programs list and confirmed by the records
// in its directory; the choice that starts from it; the files it placed that
// this version's file list no longer names; and the shortcuts a run takes
// away. Decisions only, over raw lines and entries, so they run natively; the
// worker, the feature pass and the finishing steps apply them.
//
// Edge cases: an entry is the product's only when its key is the product name
// directly followed by the version its display name carries ("Demo1.0" for
// "Demo V1.0 (c)Acme"), so "Demo Pro1.0" is not Demo's; directories compare
// as Windows names them, ASCII case, "/" for "\" and trailing separators
// aside; a dropped file is removed only while its time is still the recorded
// one, so a file the user changed stays.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "registry_entry.h"
#include "state.h"
#include "systemprofile.h"

// The language code and directory of "/uninstall=N,DIR" inside an uninstall
// command (the directory quoted up to its closing quote, else to the end).
bool readUninstallCommand(const std::string& command, uint32_t& language, std::string& directory);

// Whether the entry is one this installer registered for `product`, any version.
bool isEntryOfProduct(const UninstallEntry& entry, const std::string& product);

bool sameDirectory(const std::string& first, const std::string& second);

// Where a previous installation's entry says it lives: its uninstall command's
// directory and language; false when the entry is not the product's.
bool previousInstallationOf(const UninstallEntry& entry, const std::string& product, PreviousInstallation& previous);

// The features the choice starts with over the previous installation, one per
// feature line: required ones; those whose first file applicable for the
// language and system is on disk; and those new in this version (no feature
// of the previous file list has the same name) that are selected by default.
std::vector<int> upgradeSelection(const InstallationState& state, uint32_t language, const SystemProfile& system);

// Lines of the previous file list whose file this version's file list does not
// name at all, in any language: the files an installation over it drops.
std::vector<std::size_t> droppedFileLines(const InstallationState& state);

// The installed copy (its last-write time converted to wall clock) is still
// the file the line recorded: the same time to the millisecond.
bool isStillPlaced(const std::string& fileLine, uint64_t installedWallClock);

// One link file a ShortcutEntry stands for: the Programs menu one with its two
// folder levels, or the desktop one (kFolderUserDesktop, where it is made).
struct ShortcutLink {
  int folderKind;
  std::string folder;
  std::string subfolder;
  std::string name;
};

// The links a ShortcutEntry stands for.
std::vector<ShortcutLink> linksOfEntry(const ShortcutEntry& entry);
// The links of a file line in `language` (name resolved, language tags
// matched); none when its shortcut does not qualify.
std::vector<ShortcutLink> linksOfFileLine(const std::string& fileLine, uint32_t language);

// The links of `stale` that are not among `kept` (names and folders compared
// without regard to ASCII case), each once.
std::vector<ShortcutLink> linksToRemove(const std::vector<ShortcutLink>& stale, const std::vector<ShortcutLink>& kept);
