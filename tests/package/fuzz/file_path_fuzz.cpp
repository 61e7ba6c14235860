// The file-line path rule and the usable-directory rule on arbitrary text.
// Input: the first byte chooses the installation directory, the rest splits at
// the first NUL into a destination and a file name (a second NUL starts a
// directory for the usable-directory rule). Whatever the text, a path the rule
// gives lies inside the folder its macro names (or on its drive), ends with
// the file name, and holds no "." or ".." folder, no stream and no device name.
#include <cstring>
#include <string>
#include <vector>

#include "file_path.h"
#include "path_rules.h"

namespace {

std::vector<std::string> split(const std::string& text, char separator) {
  std::vector<std::string> parts(1);
  for (char c : text) {
    if (c == separator)
      parts.emplace_back();
    else
      parts.back() += c;
  }
  return parts;
}

// Every folder after the root (a drive "C:" or a share's two names) is a name
// Windows keeps as it is.
void checkFolders(const std::string& path, std::size_t rootFolders) {
  const std::vector<std::string> parts = split(path, '\\');
  for (std::size_t i = rootFolders; i < parts.size(); ++i) {
    if (nameFault(parts[i]) != NameFault::kNone && nameFault(parts[i]) != NameFault::kComma) __builtin_trap();
    if (parts[i] == "." || parts[i] == "..") __builtin_trap();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  static const char* const kInstallDirs[] = {"C:\\Apps\\Demo", "D:\\", "\\\\server\\share\\Demo", "C:\\Apps\\Demo\\"};
  const std::string input(reinterpret_cast<const char*>(data + 1), size - 1);
  const std::vector<std::string> parts = split(input, '\0');
  const std::string directory = parts[0];
  const std::string fileName = parts.size() > 1 ? parts[1] : std::string();

  InstallationState state;
  state.setInstallDir(kInstallDirs[data[0] % 4]);
  std::snprintf(state.m_szProgramFiles, kPathBufferSize, "%s", "C:\\Program Files (x86)");
  std::snprintf(state.m_szProgramFiles64, kPathBufferSize, "%s", "C:\\Program Files");

  FileLocation location;
  const bool located = locateFile(state, directory, fileName, location);
  if (located != isSafeFileLocation(directory, fileName) && directory.size() + fileName.size() < 400) __builtin_trap();
  if (located) {
    const std::string& path = location.path;
    if (path != location.directory + "\\" + fileName) __builtin_trap();
    if (path.find('/') != std::string::npos) __builtin_trap();
    if (directory[0] == '<') {
      if (!isInsideFolder(path, location.folder)) __builtin_trap();
      if (location.inInstallDir != (directory.compare(0, 12, "<InstallDir>") == 0)) __builtin_trap();
      const bool share = location.folder.compare(0, 2, "\\\\") == 0;
      checkFolders(path, share ? 4 : 1);
    } else {
      if (!location.folder.empty() || path[1] != ':' || path[2] != '\\') __builtin_trap();
      checkFolders(path, 1);
    }
  }

  const std::string typed = parts.size() > 2 ? parts[2] : directory;
  std::string normal;
  if (normaliseInstallDirectory(typed, normal)) {
    if (normal.size() > kMaxInstallDirLength || normal.find('/') != std::string::npos) __builtin_trap();
    std::string again;
    if (!normaliseInstallDirectory(normal, again) || again != normal) __builtin_trap();
    const bool share = normal.compare(0, 2, "\\\\") == 0;
    if (!share && normal[1] != ':') __builtin_trap();
    checkFolders(normal, share ? 4 : 1);
    // A file of the directory stays inside it.
    InstallationState chosen;
    chosen.setInstallDir(normal);
    const std::string inside = filePathOf(chosen, "<InstallDir>\\sub", "a.txt");
    if (inside != normal + "\\sub\\a.txt") __builtin_trap();
  }
  return 0;
}
