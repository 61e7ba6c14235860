// The product a publisher describes: what voxapack turns into a package.
// Texts here are already in the form the file list carries (tag lists,
// multi-language texts, path macros); sources are host paths.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "filelist.h"

namespace voxapack {

// Where a value came from, so that every refusal can name it.
struct Origin {
  std::string file;
  unsigned line = 0;
};

struct Shortcut {
  std::string name;  // multi-language text; empty: no shortcut
  std::string folder;
  std::string subfolder;
  bool programsMenu = false;
  bool desktop = false;
};

// A source pattern and the line that gave it, which every fault about the
// files it brings in names.
struct SourcePattern {
  std::string pattern;  // relative to the description
  Origin origin;
};

struct FileGroup {
  Origin origin;
  std::vector<SourcePattern> sources;
  std::vector<std::string> excludes;  // patterns of files left out (sources.h)
  bool followLinks = false;           // links may lead out of the description's folder
  std::string destination = "<InstallDir>";
  std::string languages;  // tag list, empty: every language
  unsigned systemMask = 0;
  Shortcut shortcut;
  bool runAfterInstall = false;
  std::string installArguments;
  bool runBeforeRemoval = false;
  std::string removalArguments;
  int replaceMode = FileRecord::kReplaceIfOlder;
  bool transferResources = false;
};

struct Feature {
  Origin origin;
  std::string name;  // multi-language text
  bool required = false;
  bool selectedByDefault = false;
  int level = -1;  // as the file list codes it: -1 top level
  bool restartAfterInstall = false;
  bool restartAfterRemoval = false;
  std::uint64_t archiveLimit = 0;  // 0: one archive
  std::vector<FileGroup> groups;
};

// An optional package entry taken from a host file.
struct ExtraEntry {
  std::string entryName;  // "startlaunch.exe", "endlaunch.exe", "setuplogo.bmp"
  std::string source;
  Origin origin;
};

struct Product {
  std::string descriptionPath;
  std::string baseDir;  // sources are relative to it
  std::string name;
  std::string version;
  std::string company;
  std::string directory;
  unsigned languageMask = 0;
  unsigned codePage = 1252;  // of every text and name the installer reads
  std::vector<ExtraEntry> extras;
  std::vector<Feature> features;
};

}  // namespace voxapack
