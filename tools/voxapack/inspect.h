// "voxapack list", "extract" and "verify": looking into a built setup (or a
// web folder) by the installer's own rules: its walk of the package directory,
// its entry lookup, its readers of the info record and the file list and its
// item choice. A path is opened as given, whatever its length (the installer's
// 260-character module buffer binds only the installer). Entries are read as
// streams, so a large setup is checked in little memory.
#pragma once

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "container.h"
#include "host_files.h"

namespace voxapack {

struct ListedSlot {
  std::uint32_t number = 0;  // the slot's position in the directory
  PackageSlot slot;
};

// The package directory as the installer reads it: slot after slot while 64
// bytes are left in the file (the unused bytes of a last slot may reach into
// the trailer), a slot that does not split into name, offset and size dropped;
// no slot at all when the directory offset is beyond the signed 32-bit range.
// A signed setup's trailer ends where its certificate table starts.
// With the faults found in trailer and slots; a file without trailer gives
// hasTrailer false.
struct PackageView {
  bool hasTrailer = false;
  std::uint64_t fileSize = 0;
  std::uint64_t trailerEnd = 0;  // the file's size, or where a signed setup's certificate table starts
  PackageTrailer trailer;
  std::vector<ListedSlot> slots;
  std::vector<std::string> faults;
  // Bytes before the first entry: the setup executable itself. The lowest of
  // the slot offsets and the directory offset, never beyond the trailer.
  std::uint64_t imageSize() const;
};
void loadPackageView(const HostFile& file, PackageView& view);
bool loadPackageView(const std::string& path, PackageView& view, std::string& error);

int runList(const std::string& exe, std::ostream& out, std::ostream& err);

// Writes one entry to output ("-": to out; empty: a file named after the
// entry), through FILE.part renamed once complete. Refuses an output that is
// the setup itself.
int runExtract(const std::string& exe, const std::string& entry, const std::string& output, std::ostream& out,
               std::ostream& err);

// Checks a setup executable or a web folder; every fault is reported on err.
// Returns 0 when none was found.
int runVerify(const std::string& target, std::ostream& out, std::ostream& err);

// The faults of a setup executable or web folder.
std::vector<std::string> verifyTarget(const std::string& target, std::string& summary);

}  // namespace voxapack
