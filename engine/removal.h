// Which installed files a feature's removal touches. Only files the options
// dialog's last scan found are removable, and only in the chosen language
// (a line without a language field belongs to every language); the system
// mask is not looked at again, since the scan applied it.
#pragma once

#include <cstdint>
#include <string>

#include "placement.h"
#include "state.h"

bool isRemovable(const std::string& fileLine, const std::string& installedRecord, unsigned feature,
                 uint32_t language);

// Takes a removed file away through the placement, which keeps it aside and,
// once settled, removes the directories it empties up to `stopAt`; when it
// went (or goes at the restart) and the feature's `restartFlags` ask for a
// restart after removal, sets m_bRestartNeeded. The placement's RemoveResult.
int deleteRemovedFile(InstallationState& state, Placement& placement, const std::string& path, int restartFlags,
                      const std::string& stopAt);
