// "voxapack build": a product description to a setup executable with its
// package appended, or to a web folder of entries and a stub without package.
//
// A build never overwrites its own inputs (the description, the stub,
// unicows.dll, a source file) and refuses an output that a source of the
// description would take in on the next build. Entries are written into a
// temporary folder first; a failed or interrupted (SIGINT, SIGTERM, SIGHUP)
// build leaves neither that folder nor a partial setup or web folder behind.
#pragma once

#include <ostream>
#include <string>
#include <vector>

namespace voxapack {

struct BuildOptions {
  std::string description;
  std::vector<std::string> settings;  // "table.key=value" for the description
  std::string output = "setup.exe";
  std::string stub;     // empty: the one the build tree made
  std::string unicows;  // empty: next to the stub, else the build tree's
  std::string webDir;   // non-empty: web mode
  bool progress = false;
  unsigned jobs = 0;  // compressing threads; 0: one per processor
};

// The stub and library voxapack uses when none is named.
std::string defaultStubPath();
std::string defaultUnicowsPath(const std::string& stub);

// Runs the build; the success line goes to out, messages to err. Returns the
// process exit code.
int runBuild(const BuildOptions& options, std::ostream& out, std::ostream& err);

}  // namespace voxapack
