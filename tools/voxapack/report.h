// The tool's messages, in one style: "voxapack: FILE:LINE: what" for a fault
// that a line of the description brought in, "voxapack: what" for any other.
#pragma once

#include <ostream>
#include <string>

#include "product.h"

namespace voxapack {

// "FILE:LINE" of a place in the description.
std::string placeOf(const Origin& origin);

// Writes "voxapack: " what and a line end to err.
void report(std::ostream& err, const std::string& what);

}  // namespace voxapack
