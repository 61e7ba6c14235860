/*
 * Turns a source pattern into the regular files it brings in, each with the subdirectory it keeps
 * below the destination, and tells whether a pattern takes a given path. expandSource matches the
 * pattern part by part against the disk, then adds each match as a file or a whole folder tree,
 * applying excludes and the link check on the way. Excludes with a slash go through patternTakes,
 * which compares resolved paths instead of listing folders. Folder entries are sorted, so the same
 * tree gives the same order.
 */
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

// The added "/" closes the last part. Empty parts and "." vanish while ".." stays: "./a//../b/"
// gives a, .. and b.
std::vector<std::string> splitPath(const std::string& path) {
  std::vector<std::string> parts;
  std::string part;
  for (char c : path + "/") {
    if (c == '/') {
      if (!part.empty() && part != ".") parts.push_back(part);
      part.clear();
    } else {
      part += c;
    }
  }
  return parts;
}

bool hasWildcard(const std::string& part) { return part.find_first_of("*?[") != std::string::npos; }

// The pattern's leading components without wildcards.
std::size_t fixedPartCount(const std::vector<std::string>& parts) {
  std::size_t count = 0;
  while (count < parts.size() && !hasWildcard(parts[count])) ++count;
  return count;
}

// readdir promises no order, hence the sort. A folder that cannot be opened looks like an empty
// one.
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
  // A pattern without parts, such as ".", matches the starting folder itself.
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
  // Looked up directly, so a part written out in full can name a hidden entry or "..", which
  // wildcards do not reach.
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

// Whether parts[i..] take a path whose components below the pattern's
// fixed part are comps[j..]: the file itself, or the tree of a folder it names.
bool partsTake(const std::vector<std::string>& parts, std::size_t i, const std::vector<std::string>& comps,
               std::size_t j) {
  if (i == parts.size()) {
    // What is left lies in the tree of the folder the pattern named. addTree skips hidden names
    // there, so one of them means the path is not taken.
    for (std::size_t k = j; k < comps.size(); ++k) {
      if (comps[k][0] == '.') return false;
    }
    return true;
  }
  if (parts[i] == "**") {
    if (partsTake(parts, i + 1, comps, j)) return true;
    // "**" may not use up the last component, the path's own name, which is left for the parts
    // after it.
    return j + 1 < comps.size() && comps[j][0] != '.' && partsTake(parts, i, comps, j + 1);
  }
  if (j == comps.size()) return false;
  const bool match = hasWildcard(parts[i]) ? matchesComponent(parts[i], comps[j]) : parts[i] == comps[j];
  return match && partsTake(parts, i + 1, comps, j + 1);
}

// Where the group puts the files it was given.
struct GroupWalk {
  std::string baseDir;
  std::string fixed;  // the pattern's fixed part, as a path
  // Refers to the caller's rules, as files does to its list; a walk lasts for one expandSource
  // call.
  const SourceRules& rules;
  bool checkLinks;  // the pattern stays inside the description's folder
  std::string realBase;
  std::vector<SourceFile>& files;
};

// An exclude without "/" is tried on single names. With the source build/src, the exclude "build"
// leaves build/src/a.c in, while "obj" drops build/src/obj and its contents.
bool isExcluded(const GroupWalk& walk, const std::string& path) {
  // Names below the pattern's fixed part, and always the file's own.
  const std::string prefix = walk.fixed.back() == '/' ? walk.fixed : walk.fixed + "/";
  std::vector<std::string> comps = splitPath(path.rfind(prefix, 0) == 0 ? path.substr(prefix.size()) : "");
  const std::size_t slash = path.rfind('/');
  comps.push_back(slash == std::string::npos ? path : path.substr(slash + 1));
  for (const std::string& exclude : walk.rules.excludes) {
    if (exclude.find('/') != std::string::npos) {
      if (patternTakes(walk.baseDir, exclude, path)) return true;
      continue;
    }
    for (const std::string& comp : comps) {
      // Plain equality lets a name holding wildcard characters be excluded as written: as a
      // pattern, "a[1].txt" matches only a1.txt.
      if (matchesComponent(exclude, comp) || exclude == comp) return true;
    }
  }
  return false;
}

bool addFile(GroupWalk& walk, const std::string& path, const std::string& subdirectory, const std::string& name,
             std::string& error) {
  // Comes before stat, so that excluding a dangling link also avoids its error.
  if (isExcluded(walk, path)) return true;
  struct stat info;
  if (stat(path.c_str(), &info) != 0) {
    error = path + ": " + std::strerror(errno);
    return false;
  }
  if (!S_ISREG(info.st_mode)) return true;
  if (walk.checkLinks && !walk.rules.followLinks) {
    const std::string real = resolvedPath(path);
    // The "/" keeps out neighbours with the same beginning: the base /p/app does not cover
    // /p/app2/x.
    if (real.rfind(walk.realBase + "/", 0) != 0) {
      error = path + ": a link leads to " + real + ", outside the description's folder; give follow_links = true "
              "to take it";
      return false;
    }
  }
  SourceFile file;
  file.path = path;
  file.subdirectory = subdirectory;
  file.name = name;
  file.size = static_cast<std::uint64_t>(info.st_size);
  file.modified = info.st_mtime;
  walk.files.push_back(file);
  return true;
}

// Deeper trees come from a link that points back up.
const unsigned maxTreeDepth = 64;

std::string below(const std::string& subdirectory, const std::string& name) {
  return subdirectory.empty() ? name : subdirectory + "\\" + name;
}

bool addTree(GroupWalk& walk, const std::string& dir, const std::string& subdirectory, unsigned depth,
             std::string& error) {
  if (depth > maxTreeDepth) {
    error = dir + ": folders nested deeper than " + std::to_string(maxTreeDepth) + " levels (a link loop?)";
    return false;
  }
  // An excluded folder is not even listed, so nothing below it can raise a fault.
  if (isExcluded(walk, dir)) return true;
  for (const std::string& name : sortedEntries(dir)) {
    // Hidden files (version control, desktop metadata) are not part of a product,
    // as with the patterns.
    if (name[0] == '.') continue;
    const std::string child = joinPath(dir, name);
    const bool ok = isDirectory(child) ? addTree(walk, child, below(subdirectory, name), depth + 1, error)
                                       : addFile(walk, child, subdirectory, name, error);
    if (!ok) return false;
  }
  return true;
}

}  // namespace

// With FNM_PERIOD a leading dot must be written out: "*" does not match .git, ".*" does.
bool matchesComponent(const std::string& pattern, const std::string& name) {
  return fnmatch(pattern.c_str(), name.c_str(), FNM_PERIOD) == 0;
}

// Appends to files, which may hold entries of earlier calls; after a failure, those added so far
// remain.
bool expandSource(const std::string& baseDir, const std::string& pattern, const SourceRules& rules,
                  std::vector<SourceFile>& files, std::string& error) {
  const bool absolute = !pattern.empty() && pattern[0] == '/';
  const std::string root = absolute ? "/" : baseDir;
  const std::vector<std::string> parts = splitPath(pattern);
  // Such a pattern can point outside the folder by itself, so links are not checked for it.
  const bool leaves = absolute || std::find(parts.begin(), parts.end(), "..") != parts.end();
  std::string fixed = root;
  for (std::size_t i = 0; i < fixedPartCount(parts); ++i) fixed = joinPath(fixed, parts[i]);
  GroupWalk walk{baseDir, fixed, rules, !leaves, leaves ? std::string() : resolvedPath(baseDir), files};
  std::vector<std::string> matches;
  matchParts(root, parts, 0, matches);
  // Several "**" can reach one path twice, and unique drops only neighbours. Sorting also puts a
  // folder before its contents, which the test against trees relies on.
  std::sort(matches.begin(), matches.end());
  matches.erase(std::unique(matches.begin(), matches.end()), matches.end());
  const std::size_t before = files.size();
  std::vector<std::string> trees;
  for (const std::string& match : matches) {
    // A match inside a folder already taken ("lib/**" matches lib and lib/a)
    // came with that folder's tree.
    const bool inside = std::any_of(trees.begin(), trees.end(), [&](const std::string& tree) {
      // The next character must be a slash: the tree lib holds lib/a but not lib2.
      return match.size() > tree.size() && match.compare(0, tree.size(), tree) == 0 &&
             (tree.back() == '/' || match[tree.size()] == '/');
    });
    if (inside) continue;
    // The folders between the fixed part and the match stay below the destination.
    std::string kept = match.size() > fixed.size() ? match.substr(fixed.size() + (fixed.back() == '/' ? 0 : 1)) : "";
    std::replace(kept.begin(), kept.end(), '/', '\\');
    bool ok = true;
    if (isDirectory(match)) {
      trees.push_back(match);
      ok = addTree(walk, match, kept, 0, error);
    } else {
      const std::size_t cut = kept.rfind('\\');
      const std::size_t slash = match.rfind('/');
      ok = addFile(walk, match, cut == std::string::npos ? "" : kept.substr(0, cut),
                   slash == std::string::npos ? match : match.substr(slash + 1), error);
    }
    if (!ok) return false;
  }
  // Compared with the earlier count, since files may not have been empty. Matches that were all
  // excluded end here too.
  if (files.size() == before) {
    error = "\"" + pattern + "\" names no file (looked in " + root + ")";
    return false;
  }
  return true;
}

bool patternTakes(const std::string& baseDir, const std::string& pattern, const std::string& path) {
  const std::vector<std::string> parts = splitPath(pattern);
  const std::size_t fixedCount = fixedPartCount(parts);
  std::string fixed = !pattern.empty() && pattern[0] == '/' ? "/" : baseDir;
  for (std::size_t i = 0; i < fixedCount; ++i) fixed = joinPath(fixed, parts[i]);
  // Both sides are resolved, so a path reached through a link compares equal to its real place.
  const std::string realFixed = resolvedPath(fixed);
  const std::string target = resolvedPath(path);
  if (realFixed.empty() || target.empty()) return false;
  const std::string prefix = realFixed == "/" ? realFixed : realFixed + "/";
  if (target != realFixed && target.rfind(prefix, 0) != 0) return false;
  const std::vector<std::string> rest(parts.begin() + static_cast<std::ptrdiff_t>(fixedCount), parts.end());
  return partsTake(rest, 0, splitPath(target == realFixed ? "" : target.substr(prefix.size())), 0);
}

}  // namespace voxapack
