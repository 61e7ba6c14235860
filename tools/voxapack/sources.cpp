#include "sources.h"

#include <dirent.h>
#include <fnmatch.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "host_files.h"

namespace voxapack {

namespace {

std::vector<std::string> splitPattern(const std::string& pattern) {
  std::vector<std::string> parts;
  std::string part;
  for (char c : pattern) {
    if (c == '/') {
      if (!part.empty() && part != ".") parts.push_back(part);
      part.clear();
    } else {
      part += c;
    }
  }
  if (!part.empty() && part != ".") parts.push_back(part);
  return parts;
}

bool hasWildcard(const std::string& part) { return part.find_first_of("*?[") != std::string::npos; }

std::vector<std::string> sortedEntries(const std::string& dir) {
  std::vector<std::string> names;
  DIR* handle = opendir(dir.c_str());
  if (!handle) return names;
  while (const dirent* entry = readdir(handle)) {
    if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0) names.push_back(entry->d_name);
  }
  closedir(handle);
  std::sort(names.begin(), names.end());
  return names;
}

// Walks the pattern parts from `index` on below `dir`, collecting matched paths.
void matchParts(const std::string& dir, const std::vector<std::string>& parts, std::size_t index,
                std::vector<std::string>& matches) {
  if (index == parts.size()) {
    matches.push_back(dir);
    return;
  }
  const std::string& part = parts[index];
  if (part == "**") {
    matchParts(dir, parts, index + 1, matches);
    for (const std::string& name : sortedEntries(dir)) {
      const std::string child = joinPath(dir, name);
      if (name[0] != '.' && isDirectory(child)) matchParts(child, parts, index, matches);
    }
    return;
  }
  if (!hasWildcard(part)) {
    const std::string child = joinPath(dir, part);
    struct stat info;
    if (stat(child.c_str(), &info) == 0) matchParts(child, parts, index + 1, matches);
    return;
  }
  for (const std::string& name : sortedEntries(dir)) {
    if (matchesComponent(part, name)) matchParts(joinPath(dir, name), parts, index + 1, matches);
  }
}

bool addFile(const std::string& path, const std::string& subdirectory, const std::string& name,
             std::vector<SourceFile>& files, std::string& error) {
  struct stat info;
  if (stat(path.c_str(), &info) != 0) {
    error = path + ": " + std::strerror(errno);
    return false;
  }
  if (!S_ISREG(info.st_mode)) return true;
  SourceFile file;
  file.path = path;
  file.subdirectory = subdirectory;
  file.name = name;
  file.size = static_cast<std::uint64_t>(info.st_size);
  file.modified = info.st_mtime;
  files.push_back(file);
  return true;
}

// Deeper trees come from a link that points back up.
const unsigned maxTreeDepth = 64;

bool addTree(const std::string& dir, const std::string& subdirectory, unsigned depth, std::vector<SourceFile>& files,
             std::string& error) {
  if (depth > maxTreeDepth) {
    error = dir + ": folders nested deeper than " + std::to_string(maxTreeDepth) + " levels (a link loop?)";
    return false;
  }
  for (const std::string& name : sortedEntries(dir)) {
    // Hidden files (version control, desktop metadata) are not part of a product,
    // as with the patterns.
    if (name[0] == '.') continue;
    const std::string child = joinPath(dir, name);
    bool ok = true;
    if (isDirectory(child)) {
      ok = addTree(child, subdirectory.empty() ? name : subdirectory + "\\" + name, depth + 1, files, error);
    } else {
      ok = addFile(child, subdirectory, name, files, error);
    }
    if (!ok) return false;
  }
  return true;
}

std::string baseName(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace

bool matchesComponent(const std::string& pattern, const std::string& name) {
  return fnmatch(pattern.c_str(), name.c_str(), FNM_PERIOD) == 0;
}

bool expandSource(const std::string& baseDir, const std::string& pattern, std::vector<SourceFile>& files,
                  std::string& error) {
  const bool absolute = !pattern.empty() && pattern[0] == '/';
  const std::string root = absolute ? "/" : baseDir;
  std::vector<std::string> matches;
  matchParts(root, splitPattern(pattern), 0, matches);
  std::sort(matches.begin(), matches.end());
  matches.erase(std::unique(matches.begin(), matches.end()), matches.end());
  const std::size_t before = files.size();
  for (const std::string& match : matches) {
    const bool ok =
        isDirectory(match) ? addTree(match, "", 0, files, error) : addFile(match, "", baseName(match), files, error);
    if (!ok) return false;
  }
  if (files.size() == before) {
    error = "\"" + pattern + "\" names no file (looked in " + root + ")";
    return false;
  }
  return true;
}

}  // namespace voxapack
