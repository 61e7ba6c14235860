// Path rules shared by the installer and the packaging tool: which file names
// and destination folders a file list may carry, and which directories can be
// installed into. Both sides apply the same rules, so a package the tool
// builds is one the installer accepts, and a hand-made list the tool would
// refuse is refused by the installer before anything is placed. Texts are
// compared byte by byte, as the installer splits them (a double-byte code
// page's trail byte equal to "\" counts as a separator).
#pragma once

#include <cstddef>
#include <string>

// What is wrong with a file or folder name, or kNone; kComma only when
// nothing else is.
enum class NameFault {
  kNone,
  kEmpty,
  kComma,                // the file list cannot carry it: it splits fields at commas
  kForbiddenCharacter,   // a control character or one of \ / : < > " | ? *
  kTrailingDotOrBlank,   // Windows drops it, so "." and ".." too
  kDeviceName,           // con, prn, aux, nul, com1-9, lpt1-9, with any extension
};
NameFault nameFault(const std::string& name);
inline bool isSafeFileName(const std::string& name) { return nameFault(name) == NameFault::kNone; }

// Whether Windows reserves the name for a device (con, prn, aux, nul, com1 to
// com9, lpt1 to lpt9), with or without an extension, blanks before it ignored,
// in any case.
bool isReservedDeviceName(const std::string& name);

// The three path macros, in the order the expansion searches them.
extern const char* const kPathMacroNames[3];

// What is wrong with a file line's destination folder, or kNone. A destination
// begins with a path macro (matched with case, as the expansion matches it) or
// with a drive and a separator ("C:\"); the folders after that, separated by
// "\" or "/" (empty ones are allowed), each obey nameFault and are neither "."
// nor "..". So "<InstallDir>\..\x", "C:x", "\x", "x" and "<InstallDir>\con"
// are refused.
enum class DestinationFault { kNone, kNoRoot, kDotFolder, kBadFolderName };
DestinationFault destinationFault(const std::string& directory);

// Length of the root of a destination that begins with one: the macro, or
// "C:" (the separator after it not included); 0 when there is none.
std::size_t destinationRootLength(const std::string& directory);

// Whether a file line's destination and file name name a file the installer
// may place: both rules above hold.
bool isSafeFileLocation(const std::string& directory, const std::string& fileName);

// The longest installation directory, so that its files' paths can still fit.
constexpr std::size_t kMaxInstallDirLength = 259;

// Checks a directory a user or deployment tool gives for the installation and
// gives its normalised form: "/" becomes "\", doubled separators and a trailing
// one are dropped. Usable: absolute, on a drive ("C:\...") or a share
// ("\\server\share\..."), not the root of either; no "." or ".." folder; no
// folder that nameFault refuses but for a comma (so no device name anywhere,
// no stream, no wildcard); not the device namespace ("\\.\", "\\?\"); at
// most kMaxInstallDirLength characters.
bool normaliseInstallDirectory(const std::string& directory, std::string& normalised);
inline bool isUsableInstallDirectory(const std::string& directory) {
  std::string normalised;
  return normaliseInstallDirectory(directory, normalised);
}

// Whether `path` lies inside `folder`: equal to it up to a separator, ASCII
// letters compared without regard to case. A folder that ends with a
// separator (a drive root "C:\") holds every path that begins with it.
bool isInsideFolder(const std::string& path, const std::string& folder);
