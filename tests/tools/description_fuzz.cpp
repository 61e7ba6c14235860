// Product descriptions of any content: voxapack reports faults, never crashes.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "description.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  voxapack::Product product;
  std::vector<std::string> errors;
  voxapack::readDescriptionText(std::string(reinterpret_cast<const char*>(data), size), "fuzz/product.toml", product,
                                errors);
  return 0;
}
