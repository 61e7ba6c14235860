// "voxapack set-web": writes another web server or web path into the slots of
// a setup executable, in place, and reads or records the entries' digests
// (web_digests.h). Another place does not change what the entries hash to, so
// set-web leaves the digest slot as it is.
#pragma once

#include <ostream>
#include <string>
#include <vector>

namespace voxapack {

// Whether both values can be written (an empty one is left as it is); the
// fault on err when not.
bool checkWebValues(const std::string& host, const std::string& path, std::ostream& err);

// Either value may be empty (left as it is). Returns the process exit code.
int runSetWeb(const std::string& exe, const std::string& host, const std::string& path, std::ostream& err);

// The current slot values of a setup executable; false with error.
bool readWebSlots(const std::string& exe, std::string& host, std::string& path, std::string& error);

// The value of the digest slot of a setup executable ("" when it records none);
// false with error when the setup has no digest slot.
bool readDigestSlot(const std::string& exe, std::string& value, std::string& error);

// Writes value into the digest slot of a stub image held in memory.
bool writeDigestSlot(std::vector<unsigned char>& image, const std::string& value, std::string& error);

}  // namespace voxapack
