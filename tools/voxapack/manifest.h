// "voxapack manifest": what a deployment manifest needs to know of a built
// setup, printed as the installer section of a winget manifest (YAML, UTF-8)
// with the product, version and publisher of its info record, the unattended
// switches, the return codes and the file's SHA-256.
#pragma once

#include <ostream>
#include <string>

namespace voxapack {

// Texts in UTF-8, as winget reads a manifest.
struct ManifestFacts {
  std::string product;
  std::string version;
  std::string publisher;
  std::string displayName;  // as the installed-programs list shows it
  std::string productCode;  // the uninstall entry's key name
  std::string sha256;  // of the whole setup file, lower-case hexadecimal
};

// One part of a winget identifier (Publisher.Product) from a UTF-8 text: its
// ASCII letters and digits, accented Latin letters folded to their base
// letters ("é" to "e", "ß" to "ss", "Œ" to "OE"), everything else left out;
// at most 32 characters, "Unnamed" when nothing is left.
std::string wingetIdentifierPart(const std::string& utf8);

// The YAML text for the facts.
std::string formatWingetManifest(const ManifestFacts& facts);

// Reads the setup's info record, whose texts are in the ANSI code page
// codePage (the description's "codepage", 1252 by default), and hashes the
// file; exit code 0, or 1 with the reason on err.
int runManifest(const std::string& setup, unsigned codePage, std::ostream& out, std::ostream& err);

}  // namespace voxapack
