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

bool locateFile(const PathMacroValues& values, const std::string& directory, const std::string& fileName,
                FileLocation& location) {
  if (!isSafeFileLocation(directory, fileName)) return false;
  const std::string expanded = expandPathMacros(values, directory);
  // Expansion that stopped short (the result would not fit) leaves a macro behind.
  for (const char* macro : kPathMacroNames) {
    if (expanded.find(macro) != std::string::npos) return false;
  }
  const std::size_t root = destinationRootLength(directory);
  FileLocation found;
  found.directory = normaliseFolder(expanded);
  found.name = fileName;
  found.path = found.directory + "\\" + fileName;
  if (directory[0] == '<') {
    const std::string macro = directory.substr(0, root);
    found.folder = normaliseFolder(expandPathMacros(values, macro));
    found.inInstallDir = macro == kPathMacroNames[0];
  }
  location = found;
  return true;
}

bool locateFile(const InstallationState& state, const std::string& directory, const std::string& fileName,
                FileLocation& location) {
  return locateFile(state.macroValues(), directory, fileName, location);
}

bool locateFileLine(const InstallationState& state, const std::string& fileLine, FileLocation& location) {
  int missing = 0;
  const std::string directory = field(fileLine, FileRecord::kDirectory, missing);
  const std::string fileName = field(fileLine, FileRecord::kFileName, missing);
  return !missing && locateFile(state, directory, fileName, location);
}

std::string filePathOf(const InstallationState& state, const std::string& directory, const std::string& fileName) {
  FileLocation location;
  return locateFile(state, directory, fileName, location) ? location.path : std::string();
}
