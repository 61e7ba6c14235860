// "voxapack set-web": writes another web server or web path into the slots of
// a setup executable, in place.
#pragma once

#include <ostream>
#include <string>

namespace voxapack {

// Whether both values can be written (an empty one is left as it is); the
// fault on err when not.
bool checkWebValues(const std::string& host, const std::string& path, std::ostream& err);

// Either value may be empty (left as it is). Returns the process exit code.
int runSetWeb(const std::string& exe, const std::string& host, const std::string& path, std::ostream& err);

// The current slot values of a setup executable; false with error.
bool readWebSlots(const std::string& exe, std::string& host, std::string& path, std::string& error);

}  // namespace voxapack
