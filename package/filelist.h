// File list: "filelist.txt" read into the three raw-line lists of the
// installation state, by the first character of each line ("#" feature,
// "$" archive, anything else file). Lines are kept verbatim, line feed included;
// their fields are read with `field` each time they are needed.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

#include "state.h"

// Field positions of the three record kinds, for `field(line, FileRecord::kDirectory, missing)`.
// Every reader and writer of the file list names its fields through these.
struct FeatureRecord {  // "#" line
  enum Field : unsigned {
    kFeatureTag,    // "#" and the number the package wrote; not interpreted
    kName,          // multi-language text shown in the options dialog
    kState,         // bit set: kRequired, kSelectedByDefault
    kLevel,         // -1 top level, n >= 0 indented by n + 1 steps
    kRestartFlags,  // bit set: kRestartAfterInstall, kRestartAfterRemoval; 0 when missing
  };
  enum StateBit : unsigned { kRequired = 1, kSelectedByDefault = 2 };
  enum RestartBit : unsigned { kRestartAfterInstall = 1, kRestartAfterRemoval = 2 };
  static constexpr int kTopLevel = -1;
};

struct ArchiveRecord {  // "$" line
  enum Field : unsigned {
    kFeature,   // "$" and the feature number
    kArchive,   // number of the archive within its feature
    kSize,      // bytes of the archive entry
    kTimeLow,   // not interpreted
    kTimeHigh,  // not interpreted
  };
};

struct FileRecord {  // any other line; the package ends it with a comma, so field 21 is empty
  enum Field : unsigned {
    kFeature,
    kArchive,
    kEntry,              // position in its archive; not interpreted
    kDirectory,          // destination, normally starting with a path macro, no trailing backslash
    kFileName,           // plain name
    kSize,               // bytes; for the sizes the options dialog shows
    kTimeLow,            // recorded last-write time (wall clock), hexadecimal halves
    kTimeHigh,
    kLanguages,          // language tag list; empty: every language
    kTransferResources,  // 1: keep only the chosen language's resources
    kShortcutName,       // multi-language text; empty: no shortcut
    kShortcutFolder,
    kShortcutSubfolder,
    kProgramsMenu,
    kDesktop,
    kSystemMask,
    kRunAfterInstall,
    kInstallArguments,   // path macros expanded
    kRunBeforeRemoval,
    kRemovalArguments,   // path macros expanded
    kReplaceMode,        // kReplaceAlways, kReplaceIfOlder, anything else never
    kTrailing,           // the empty field after the line's last comma
  };
  enum ReplaceMode : int { kReplaceAlways = 0, kReplaceNever = 1, kReplaceIfOlder = 2 };
  // The last field every user reads: a line cut before it applies nowhere.
  static constexpr Field kLastRead = kReplaceMode;
};

// An element of m_aInstalledState, "%u,%8.8x,%8.8x\n" as the options dialog's scan
// writes it: size and the installed copy's last-write time (UTC FILETIME halves);
// empty when the file is not installed.
struct InstalledStateRecord {
  enum Field : unsigned { kSize, kTimeLow, kTimeHigh };
};

// Pieces are read with a buffer of this size: at most 8191 characters each, line
// feed included; a longer line continues as a further piece.
constexpr std::size_t kFileListPieceSize = 8192;

// Appends one piece to the list its first character chooses.
void storeFileListLine(InstallationState& state, const std::string& piece);

enum class FileListStatus { kRead, kCannotOpen, kCannotRead };

// Reads an open stream to its end into the lists and gives m_aInstalledState one
// empty record per file line.
FileListStatus readFileList(std::FILE* file, InstallationState& state);

// Opens `path` in text mode (so CR LF reads as LF on Windows) and reads it.
FileListStatus readFileList(const std::string& path, InstallationState& state);

// A FILETIME from the two hexadecimal fields, `high` in the upper half.
uint64_t composeTime(const std::string& low, const std::string& high);
// The same of a record's two fields: the low half at `lowIndex`, the high one after it.
uint64_t timeFields(const std::string& record, unsigned lowIndex, int& missing);
