// Which installed files a feature's removal touches. Only files the options
// dialog's last scan found are removable, and only in the chosen language
// (a line without a language field belongs to every language); the system
// mask is not looked at again, since the scan applied it.
#pragma once

#include <cstdint>
#include <string>

#include "state.h"

bool isRemovable(const std::string& fileLine, const std::string& installedRecord, unsigned feature,
                 uint32_t language);

// Deletes a removed file with the directories it empties up to `stopAt`
// (deleteFileAndEmptyParents); when it went and the feature's `restartFlags`
// ask for a restart after removal, sets m_bRestartNeeded. kRemoved, or kNotRemoved.
int deleteRemovedFile(InstallationState& state, const std::string& path, int restartFlags, const std::string& stopAt);
