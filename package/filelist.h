// File list: "filelist.txt" read into the three raw-line lists of the
// installation state, by the first character of each line ("#" feature,
// "$" archive, anything else file). Lines are kept verbatim, line feed included;
// their fields are read with `field` each time they are needed.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

#include "state.h"

// Pieces are read with a buffer of this size: at most 8191 characters each, line
// feed included; a longer line continues as a further piece.
constexpr std::size_t kFileListPieceSize = 8192;

// Appends one piece to the list its first character chooses.
void storeFileListLine(InstallationState& state, const std::string& piece);

enum class FileListStatus { Read, CannotOpen, CannotRead };

// Reads an open stream to its end into the lists and gives m_aInstalledState one
// empty record per file line.
FileListStatus readFileList(std::FILE* file, InstallationState& state);

// Opens `path` in text mode (so CR LF reads as LF on Windows) and reads it.
FileListStatus readFileList(const std::string& path, InstallationState& state);

// A FILETIME from the two hexadecimal fields, `high` in the upper half.
uint64_t composeTime(const std::string& low, const std::string& high);
