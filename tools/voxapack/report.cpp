/*
 * Puts fault places and messages into one line format, keeping no state.
 */
#include "report.h"

namespace voxapack {

std::string placeOf(const Origin& origin) { return origin.file + ":" + std::to_string(origin.line); }

void report(std::ostream& err, const std::string& what) { err << "voxapack: " << what << "\n"; }

}  // namespace voxapack
