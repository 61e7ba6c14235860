// Shell shortcuts (".lnk") to installed programs in the all-users Programs menu
// (one or two folder levels deep) and on the desktop. Both operations report
// nothing but the link they made or deleted: whatever cannot be done is left
// as it is.
#pragma once

#include <string>

#include "shortcut_kinds.h"

// Creates <folder kind>\folder\subfolder\name.lnk pointing at target (empty
// folder texts add no level; an existing link is replaced). Nothing is created
// when the target does not exist. Initialises COM (single-threaded) for the call.
// The link's path, or empty when none was saved.
std::string createShortcut(int folderKind, const std::string& target, const std::string& folder,
                           const std::string& subfolder, const std::string& name);

// Deletes <folder kind>\folder\subfolder\name.lnk, then the subfolder and the
// folder when they are empty (a folder other shortcuts share stays until the
// last of them goes). The link's path, or empty when there was none to delete.
std::string removeShortcut(int folderKind, const std::string& folder, const std::string& subfolder,
                           const std::string& name);
