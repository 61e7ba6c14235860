#include "systemprofile.h"

#include "fields.h"
#include "filelist.h"
#include "languages.h"

uint32_t versionBitFor(uint32_t platform, uint32_t major, uint32_t minor) {
  if (platform == 1) {
    if (major != 4) return kUnknownVersionBit;
    if (minor == 0) return 0x0008;
    if (minor == 10) return 0x0010;
    if (minor == 90) return 0x0020;
    return kUnknownVersionBit;
  }
  if (platform == 2) {
    if (major == 4 && minor == 0) return 0x0040;
    if (major == 5 && minor <= 2) return 0x0080u << minor;
    if (major == 6) return minor == 0 ? 0x0400 : minor == 1 ? 0x0800 : 0x1000;
    if (major == 10) return 0x2000;
  }
  return kUnknownVersionBit;
}

SystemProfile systemProfileFrom(unsigned architecture, bool versionKnown, uint32_t platform,
                                uint32_t major, uint32_t minor) {
  SystemProfile profile;
  profile.bitness = architecture == 0 ? 32 : 64;
  if (!versionKnown) return profile;
  if (platform == 1) profile.ntFamily = 0;
  profile.versionBit = versionBitFor(platform, major, minor);
  return profile;
}

bool systemAdmits(uint32_t mask, const SystemProfile& profile) {
  const bool only32 = (mask & 0x4000) && !(mask & 0x8000);
  const bool only64 = (mask & 0x8000) && !(mask & 0x4000);
  if ((profile.bitness == 64 && only32) || (profile.bitness == 32 && only64)) return false;
  if (mask == 0 || (mask & 0x0001)) return true;
  if (((mask & 0x0002) && profile.ntFamily == 0) || ((mask & 0x0004) && profile.ntFamily == 1)) return true;
  return (mask & 0x3FF8 & profile.versionBit) != 0;
}

bool isApplicable(const std::string& line, uint32_t code, const SystemProfile& profile, int& missing) {
  const std::string languages = field(line, FileRecord::kLanguages, missing);
  const uint32_t mask = static_cast<uint32_t>(readDecimal(field(line, FileRecord::kSystemMask, missing)));
  field(line, FileRecord::kLastRead, missing);
  return languageMatches(languages, code) && systemAdmits(mask, profile) && !missing;
}
