// "voxapack manifest": what a deployment manifest needs to know of a built
// setup, printed as the installer section of a winget manifest (YAML) with
// the product, version and publisher of its info record, the unattended
// switches, the return codes and the file's SHA-256.
#pragma once

#include <ostream>
#include <string>

namespace voxapack {

struct ManifestFacts {
  std::string product;
  std::string version;
  std::string publisher;
  std::string displayName;  // as the installed-programs list shows it
  std::string productCode;  // the uninstall entry's key name
  std::string sha256;  // of the whole setup file, lower-case hexadecimal
};

// The YAML text for the facts.
std::string formatWingetManifest(const ManifestFacts& facts);

// Reads the setup's info record and hashes the file; exit code 0, or 1 with
// the reason on err.
int runManifest(const std::string& setup, std::ostream& out, std::ostream& err);

}  // namespace voxapack
