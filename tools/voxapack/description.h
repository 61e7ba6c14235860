// Reads a product description (TOML) into a Product.
//
// Every fault is reported as "FILE:LINE: what is wrong"; unknown keys are
// faults too, so that a misspelt key does not silently drop a setting.
#pragma once

#include <string>
#include <vector>

#include "product.h"

namespace voxapack {

// Reads the description at path with the settings of the command line
// ("product.version=2.1": table path, "=", a TOML value or plain text), which
// replace or add keys before the description is checked; false with every
// fault in errors. A fault in a set value is named by its setting
// ("--set product.version: ...").
bool readDescription(const std::string& path, const std::vector<std::string>& settings, Product& product,
                     std::vector<std::string>& errors);

// Reads a description given as text (path names it in messages and gives the
// base directory of its sources).
bool readDescriptionText(const std::string& text, const std::string& path, Product& product,
                         std::vector<std::string>& errors, const std::vector<std::string>& settings = {});

}  // namespace voxapack
