// Writes ZIP archives as the installer reads them: items deflated on every
// processor (deflate_pool.h) or, when empty, stored; each with the DOS stamp
// the file list records for it, made by MS-DOS with no attributes, its name
// stored byte for byte and never flagged as UTF-8. The same inputs give the
// same bytes, whatever the number of threads. Items, and the archive, stay
// below 2 GiB (the package format's bound), so no ZIP64 record is needed.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "deflate_pool.h"
#include "dos_time.h"

namespace voxapack {

struct ZipInput {
  std::string itemName;
  std::string hostPath;            // read from this file, or
  std::vector<unsigned char> data; // these bytes when hostPath is empty
  DosStamp stamp;
  // For a host file: the size the file list records; a file that reads to
  // another size changed during the build and fails it.
  std::uint64_t expectedSize = 0;
};

// Called with the input bytes compressed so far, from the writing thread.
using ZipProgress = std::function<void(std::uint64_t)>;

// Writes the archive to path (replacing it); false with error naming the
// archive, or the source file, and the reason.
bool writeZip(const std::string& path, const std::vector<ZipInput>& inputs, DeflatePool& pool,
              const ZipProgress& progress, std::string& error);

}  // namespace voxapack
