// The package writer over a stream, for the packaging tool. Apart from the
// rest of the container so that the installer, which never writes packages,
// does not link the stream library.
#include <ostream>

#include "container.h"

bool writePackage(std::ostream& out, uint64_t imageSize, const std::vector<PackageItem>& items,
                  std::string& error) {
  std::vector<unsigned char> tail;
  if (!buildPackageTail(imageSize, items, tail, error)) return false;
  for (const PackageItem& item : items)
    out.write(reinterpret_cast<const char*>(item.data), static_cast<std::streamsize>(item.size));
  out.write(reinterpret_cast<const char*>(tail.data()), static_cast<std::streamsize>(tail.size()));
  if (!out) {
    error = "write failed";
    return false;
  }
  return true;
}
