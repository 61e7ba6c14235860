// "voxapack list", "extract" and "verify": looking into a built setup (or a
// web folder) with the installer's own readers.
#pragma once

#include <ostream>
#include <string>
#include <vector>

#include "container.h"

namespace voxapack {

// The package directory of a file as the slots say, with the faults found in
// trailer and slots (a file without trailer gives hasTrailer false).
struct PackageView {
  bool hasTrailer = false;
  std::uint64_t fileSize = 0;
  PackageTrailer trailer;
  std::vector<PackageSlot> slots;
  std::vector<std::string> faults;
  // Bytes before the first entry: the setup executable itself.
  std::uint64_t imageSize() const;
};
bool loadPackageView(const std::string& path, PackageView& view, std::string& error);

int runList(const std::string& exe, std::ostream& out, std::ostream& err);
int runExtract(const std::string& exe, const std::string& entry, const std::string& output, std::ostream& err);

// Checks a setup executable or a web folder; every fault is reported on err.
// Returns 0 when none was found.
int runVerify(const std::string& target, std::ostream& out, std::ostream& err);

// The faults of a setup executable or web folder.
std::vector<std::string> verifyTarget(const std::string& target, std::string& summary);

}  // namespace voxapack
