// Writes ZIP archives with libzip: deflated items, each with the DOS stamp the
// file list records for it and fixed attributes, so that the same inputs give
// the same bytes. Item names are stored byte for byte.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "dos_time.h"

namespace voxapack {

struct ZipInput {
  std::string itemName;
  std::string hostPath;            // read from this file, or
  std::vector<unsigned char> data; // these bytes when hostPath is empty
  DosStamp stamp;
};

// Called with the fraction done (0 to 1) while the archive is compressed.
using ZipProgress = std::function<void(double)>;

// Writes the archive to path (replacing it); false with error naming the
// archive or the item that failed.
bool writeZip(const std::string& path, const std::vector<ZipInput>& inputs, const ZipProgress& progress,
              std::string& error);

}  // namespace voxapack
