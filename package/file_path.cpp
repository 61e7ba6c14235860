#include "file_path.h"

#include "fields.h"
#include "filelist.h"
#include "path_rules.h"
#include "pathmacros.h"

std::string normaliseFolder(const std::string& folder) {
  std::string result;
  for (std::size_t i = 0; i < folder.size(); ++i) {
    const char c = folder[i] == '/' ? '\\' : folder[i];
    if (c == '\\' && !result.empty() && result.back() == '\\' && i != 1) continue;
    result += c;
  }
  while (result.size() > 1 && result.back() == '\\') result.pop_back();
  return result;
}

namespace {
// The destination's half of a location: its directory and folder, or false
// when the destination breaks the rules or does not fit its expansion.
bool locateDestination(const PathMacroValues& values, const std::string& directory, FileLocation& found) {
  if (destinationFault(directory) != DestinationFault::kNone) return false;
  const std::string expanded = expandPathMacros(values, directory);
  // Expansion that stopped short (the result would not fit) leaves a macro behind.
  for (const char* macro : kPathMacroNames) {
    if (expanded.find(macro) != std::string::npos) return false;
  }
  found.directory = normaliseFolder(expanded);
  found.folder.clear();
  found.inInstallDir = false;
  if (directory[0] == '<') {
    const std::string macro = directory.substr(0, destinationRootLength(directory));
    found.folder = normaliseFolder(expandPathMacros(values, macro));
    found.inInstallDir = macro == kPathMacroNames[0];
  }
  return true;
}

// The whole location from its destination's half and the file name.
bool completeLocation(const FileLocation& destination, const std::string& fileName, FileLocation& location) {
  if (!isSafeFileName(fileName)) return false;
  location.directory = destination.directory;
  location.name = fileName;
  location.path = destination.directory + "\\" + fileName;
  location.folder = destination.folder;
  location.inInstallDir = destination.inInstallDir;
  return true;
}
}  // namespace

bool locateFile(const PathMacroValues& values, const std::string& directory, const std::string& fileName,
                FileLocation& location) {
  FileLocation destination;
  return locateDestination(values, directory, destination) && completeLocation(destination, fileName, location);
}

bool locateFile(const InstallationState& state, const std::string& directory, const std::string& fileName,
                FileLocation& location) {
  return locateFile(state.macroValues(), directory, fileName, location);
}

bool locateFileLine(const InstallationState& state, const std::string& fileLine, FileLocation& location) {
  return FileLocator(state).locateLine(fileLine, location);
}

bool FileLocator::locateLine(const std::string& fileLine, FileLocation& location) {
  int missing = 0;
  const std::string directory = field(fileLine, FileRecord::kDirectory, missing);
  const std::string fileName = field(fileLine, FileRecord::kFileName, missing);
  if (missing) return false;
  if (!m_bKnown || directory != m_strDestination) {
    m_bKnown = true;
    m_strDestination = directory;
    m_bUsable = locateDestination(m_values, directory, m_destination);
  }
  return m_bUsable && completeLocation(m_destination, fileName, location);
}

std::string filePathOf(const InstallationState& state, const std::string& directory, const std::string& fileName) {
  FileLocation location;
  return locateFile(state, directory, fileName, location) ? location.path : std::string();
}
