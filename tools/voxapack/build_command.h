// "voxapack build": a product description to a setup executable with its
// package appended, or to a web folder of entries and a stub without package.
#pragma once

#include <ostream>
#include <string>

namespace voxapack {

struct BuildOptions {
  std::string description;
  std::string output = "setup.exe";
  std::string stub;     // empty: the one the build tree made
  std::string unicows;  // empty: next to the stub, else the build tree's
  std::string webDir;   // non-empty: web mode
  bool progress = false;
};

// The stub and library voxapack uses when none is named.
std::string defaultStubPath();
std::string defaultUnicowsPath(const std::string& stub);

// Runs the build; messages go to err. Returns the process exit code.
int runBuild(const BuildOptions& options, std::ostream& err);

}  // namespace voxapack
