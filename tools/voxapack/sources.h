// Finds the host files a file group names: plain paths, patterns with * ? [..]
// in any path component, "**" for any depth of folders, and folders, whose
// whole tree is taken. Every file keeps, below the group's destination, the
// folders between the pattern's fixed part (its leading components without
// wildcards) and the file: "lib/**/*.py" puts lib/a/b/x.py into a\b, the
// folder source "data" puts data/sub/y.txt into sub. Names beginning with a
// dot are left out of patterns and folder trees.
//
// Excludes: a pattern without "/" leaves out every file with a folder or name
// it matches ("*.pyc", "tests"); one with "/" is read as a source pattern is,
// relative to the description, and leaves out what it would take.
//
// Links: links to files and folders are followed. A file that a relative
// pattern reaches inside the description's folder but whose link leads out
// of it is refused unless the group allows it (follow_links); a pattern that
// itself leaves the folder ("../shared", "/opt/x") is taken as written.
//
// Results are sorted by path so that a package does not depend on the order
// in which the host lists a folder.
#pragma once

#include <cstdint>
#include <ctime>
#include <string>
#include <vector>

namespace voxapack {

struct SourceFile {
  std::string path;         // host path
  std::string subdirectory; // below the group's destination, "\"-separated, "" for none
  std::string name;         // file name
  std::uint64_t size = 0;
  std::time_t modified = 0;
};

struct SourceRules {
  std::vector<std::string> excludes;
  bool followLinks = false;
};

// Expands one pattern (relative to baseDir unless absolute) and appends the
// files; false with error set when it names nothing, a file cannot be read
// or a link leaves the folder.
bool expandSource(const std::string& baseDir, const std::string& pattern, const SourceRules& rules,
                  std::vector<SourceFile>& files, std::string& error);

// Whether expanding the pattern would take the file at path, which need not
// exist yet.
bool patternTakes(const std::string& baseDir, const std::string& pattern, const std::string& path);

// Whether a file name matches a pattern component (shell wildcards).
bool matchesComponent(const std::string& pattern, const std::string& name);

}  // namespace voxapack
