// Finds the host files a file group names: plain paths, patterns with * ? [..]
// in any path component, "**" for any depth of folders, and folders, whose
// whole tree is taken with its sub-folders kept below the destination.
// Names beginning with a dot are left out of patterns and folder trees.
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

// Expands one pattern (relative to baseDir unless absolute) and appends the
// files; false with error set when it names nothing or a file cannot be read.
bool expandSource(const std::string& baseDir, const std::string& pattern, std::vector<SourceFile>& files,
                  std::string& error);

// Whether a file name matches a pattern component (shell wildcards).
bool matchesComponent(const std::string& pattern, const std::string& name);

}  // namespace voxapack
