// Where a file line's file lies on disk: the one answer that placing, the
// installed-state scan, removal, shortcuts, programs run and the log all use.
//
// The path is the destination with its path macros expanded, normalised ("/"
// turned into "\", doubled separators and a trailing one dropped), one
// backslash and the file name. A line whose destination or name breaks the
// rules of path_rules.h (a name holding a separator or being "." or "..", a
// destination with a ".." folder or written "C:x", ...) has no path: the file
// list is damaged.
#pragma once

#include <string>

#include "pathmacros.h"
#include "state.h"

struct FileLocation {
  std::string directory;  // the expanded destination, normalised
  std::string name;       // the file name
  std::string path;       // directory, a backslash and name: the file
  std::string folder;  // the folder the destination's macro names, normalised; empty for a drive
  bool inInstallDir = false;  // the macro is "<InstallDir>"
};

// False, with `location` left as it was, when the fields break the rules or
// the expanded path would not fit the expansion's buffer. One set of macro
// values makes the path and the folder, so both agree.
bool locateFile(const PathMacroValues& values, const std::string& directory, const std::string& fileName,
                FileLocation& location);
bool locateFile(const InstallationState& state, const std::string& directory, const std::string& fileName,
                FileLocation& location);

// The same from a raw file line; false also when `directory` or `fileName` is missing.
bool locateFileLine(const InstallationState& state, const std::string& fileLine, FileLocation& location);

// Locates the lines of a file list one after another, as locateFileLine does,
// with the macro values taken once: a line with the destination of the line
// before it reuses that destination's expansion (a list keeps a folder's files together).
class FileLocator {
 public:
  explicit FileLocator(const InstallationState& state) : m_values(state.macroValues()) {}
  bool locateLine(const std::string& fileLine, FileLocation& location);

 private:
  PathMacroValues m_values;
  bool m_bKnown = false;
  std::string m_strDestination;  // the last line's raw destination
  bool m_bUsable = false;         // whether it expanded under the rules
  FileLocation m_destination;     // its directory and folder
};

// Only the path: empty when the line has none.
std::string filePathOf(const InstallationState& state, const std::string& directory, const std::string& fileName);

// A path as locateFile forms it: "/" turned into "\", doubled separators
// (but the two of a share's leading "\\") and a trailing one dropped.
std::string normaliseFolder(const std::string& folder);
