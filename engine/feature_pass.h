// The feature pass's decisions, kept apart from the file work so that each is
// a plain function over a raw file-list line: whether a file is to be
// (re)installed, what the bars show, which programs to run and which shortcuts
// to record. runFeaturePass (engine.h) applies them archive by archive.
//
// Edge cases: an empty installed-state record (the file is not there) always
// makes a file needed; replace mode 2 replaces only a copy one millisecond or
// more older than recorded (0.5 ms older stays); any mode but 0 and 2 never
// replaces. Quotients of the bar formulas are taken separately, so the total
// bar after the last archive line of a feature stays below the next feature's.
#pragma once

#include <cstdint>
#include <string>

#include "state.h"

// The replace decision for a candidate file line and its installed-state
// record, continuing with the caller's missing flag.
bool isNeeded(const std::string& fileLine, const std::string& installedRecord, int& missing);

// Replace mode 2: installed copy (wall clock) older than recorded by at least
// 10 000 x 100 ns.
bool isOlderThanRecorded(uint64_t installedWallClock, uint64_t recorded);

// The error text of a failed archive operation: message 11 with the archive, the
// detail and the service's code; message 7 when the service ran out of memory.
std::string unzipFailureText(const std::string& archive, const std::string& detail, int code);

// The entry name of archive `archive` of feature `feature`: "%u-%u.zip".
std::string archiveEntryName(unsigned feature, unsigned archive);

// The bars.
int totalAfterArchiveLine(unsigned line, unsigned archiveLines, unsigned done, unsigned selected);
int totalAfterFeature(unsigned done, unsigned selected);
int listingProgress(int item, int itemCount);
int extractionProgress(unsigned wanted, unsigned neededCount);
int removalProgress(unsigned line, unsigned fileLines);

// Appends a RunEntry when the line asks to run the file after installation.
void recordRunEntry(InstallationState& state, const std::string& fileLine);

// The shortcut condition, the same for an installed and a removed file (so a
// removal takes away every link an installation made): a name, and a desktop
// link, or a Programs menu link with both folders.
bool shortcutQualifies(const std::string& name, const std::string& folder, const std::string& subfolder,
                       bool programsMenu, bool desktop);

// Appends a ShortcutEntry for the line when its condition holds and no field
// is missing; the name resolved for `language`, the target the file's path.
void recordShortcutEntry(InstallationState& state, const std::string& fileLine, uint32_t language,
                         bool forInstall);
