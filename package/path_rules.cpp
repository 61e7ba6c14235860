#include "path_rules.h"

#include <cstring>
#include <vector>

const char* const kPathMacroNames[3] = {"<InstallDir>", "<ProgramFiles>", "<ProgramFiles64>"};

namespace {

bool isSeparator(char c) { return c == '\\' || c == '/'; }

char lowerAscii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool isAsciiLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

bool hasDriveRoot(const std::string& text) {
  return text.size() >= 3 && isAsciiLetter(text[0]) && text[1] == ':' && isSeparator(text[2]);
}

// The folders between separators, empty ones left out.
std::vector<std::string> folders(const std::string& text) {
  std::vector<std::string> parts;
  std::string part;
  for (char c : text) {
    if (!isSeparator(c)) {
      part += c;
    } else if (!part.empty()) {
      parts.push_back(part);
      part.clear();
    }
  }
  if (!part.empty()) parts.push_back(part);
  return parts;
}

bool isDotFolder(const std::string& folder) { return folder == "." || folder == ".."; }

// A folder of an installation directory: a file name, but a comma is fine
// there (only the file list cannot carry one).
bool isDirectoryFolder(const std::string& folder) {
  const NameFault fault = nameFault(folder);
  return !isDotFolder(folder) && (fault == NameFault::kNone || fault == NameFault::kComma);
}

}  // namespace

bool isReservedDeviceName(const std::string& name) {
  std::string stem = name.substr(0, name.find('.'));
  while (!stem.empty() && stem.back() == ' ') stem.pop_back();
  for (char& c : stem) c = lowerAscii(c);
  if (stem == "con" || stem == "prn" || stem == "aux" || stem == "nul") return true;
  return stem.size() == 4 && (stem.compare(0, 3, "com") == 0 || stem.compare(0, 3, "lpt") == 0) && stem[3] >= '1' &&
         stem[3] <= '9';
}

// The comma comes last: a name whose only fault it is may still name a folder
// of an installation directory, so every other fault must show first.
NameFault nameFault(const std::string& name) {
  if (name.empty()) return NameFault::kEmpty;
  for (char c : name) {
    if (static_cast<unsigned char>(c) < 0x20 || std::strchr("\\/:<>\"|?*", c)) return NameFault::kForbiddenCharacter;
  }
  if (name.back() == '.' || name.back() == ' ') return NameFault::kTrailingDotOrBlank;
  if (isReservedDeviceName(name)) return NameFault::kDeviceName;
  if (name.find(',') != std::string::npos) return NameFault::kComma;
  return NameFault::kNone;
}

std::size_t destinationRootLength(const std::string& directory) {
  for (const char* macro : kPathMacroNames) {
    const std::size_t length = std::strlen(macro);
    if (directory.compare(0, length, macro) == 0) return length;
  }
  return hasDriveRoot(directory) ? 2 : 0;
}

DestinationFault destinationFault(const std::string& directory) {
  const std::size_t root = destinationRootLength(directory);
  if (root == 0) return DestinationFault::kNoRoot;
  for (const std::string& folder : folders(directory.substr(root))) {
    if (isDotFolder(folder)) return DestinationFault::kDotFolder;
    if (nameFault(folder) != NameFault::kNone) return DestinationFault::kBadFolderName;
  }
  return DestinationFault::kNone;
}

bool isSafeFileLocation(const std::string& directory, const std::string& fileName) {
  return destinationFault(directory) == DestinationFault::kNone && isSafeFileName(fileName);
}

bool normaliseInstallDirectory(const std::string& directory, std::string& normalised) {
  std::string root;
  std::vector<std::string> parts;
  if (hasDriveRoot(directory)) {
    root = directory.substr(0, 2);
    parts = folders(directory.substr(2));
  } else if (directory.size() > 2 && isSeparator(directory[0]) && isSeparator(directory[1]) &&
             !isSeparator(directory[2])) {
    // A share: its server and share name are the root; both must be names.
    parts = folders(directory.substr(2));
    if (parts.size() < 2) return false;
    root = "\\\\" + parts[0] + "\\" + parts[1];
    if (!isDirectoryFolder(parts[0]) || !isDirectoryFolder(parts[1])) return false;
    parts.erase(parts.begin(), parts.begin() + 2);
  } else {
    return false;
  }
  // The root of a drive or a share is no installation directory: removing
  // the installation would sweep the whole volume.
  if (parts.empty()) return false;
  std::string result = root;
  for (const std::string& part : parts) {
    if (!isDirectoryFolder(part)) return false;
    result += "\\" + part;
  }
  if (result.size() > kMaxInstallDirLength) return false;
  normalised = result;
  return true;
}

bool isInsideFolder(const std::string& path, const std::string& folder) {
  if (folder.empty() || path.size() <= folder.size()) return false;
  for (std::size_t i = 0; i < folder.size(); ++i) {
    const char a = path[i] == '/' ? '\\' : path[i];
    const char b = folder[i] == '/' ? '\\' : folder[i];
    if (lowerAscii(a) != lowerAscii(b)) return false;
  }
  if (isSeparator(folder.back())) return true;
  return isSeparator(path[folder.size()]) && path.size() > folder.size() + 1;
}
