// Reads a product description (TOML) into a Product.
//
// Every fault is reported as "FILE:LINE: what is wrong"; unknown keys are
// faults too, so that a misspelt key does not silently drop a setting.
#pragma once

#include <string>
#include <vector>

#include "product.h"

namespace voxapack {

// Reads the description at path; false with every fault in errors.
bool readDescription(const std::string& path, Product& product, std::vector<std::string>& errors);

// Reads a description given as text (path names it in messages and gives the
// base directory of its sources).
bool readDescriptionText(const std::string& text, const std::string& path, Product& product,
                         std::vector<std::string>& errors);

}  // namespace voxapack
