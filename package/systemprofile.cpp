#include "systemprofile.h"

#include "fields.h"
#include "filelist.h"
#include "languages.h"

uint32_t versionBitFor(uint32_t platform, uint32_t major, uint32_t minor) {
  if (platform == 1) {
    if (major != 4) return kUnknownVersionBit;
    if (minor == 0) return kSystem95;
    if (minor == 10) return kSystem98;
    if (minor == 90) return kSystemMe;
    return kUnknownVersionBit;
  }
  if (platform == 2) {
    if (major == 4 && minor == 0) return kSystemNt4;
    // The minor number selects the bit by shifting: 5.1 gives 0x80 << 1 = 0x100, kSystemXp. The
    // limit of 2 keeps the shift from reaching kSystemVista.
    if (major == 5 && minor <= 2) return uint32_t(kSystem2000) << minor;
    if (major == 6) return minor == 0 ? kSystemVista : minor == 1 ? kSystem7 : kSystem8;
    if (major == 10) return kSystem10;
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
  const bool only32 = (mask & kSystem32Bit) && !(mask & kSystem64Bit);
  const bool only64 = (mask & kSystem64Bit) && !(mask & kSystem32Bit);
  if ((profile.bitness == 64 && only32) || (profile.bitness == 32 && only64)) return false;
  if (mask == 0 || (mask & kSystemAll)) return true;
  if (((mask & kSystemWin9xFamily) && profile.ntFamily == 0) || ((mask & kSystemNtFamily) && profile.ntFamily == 1))
    return true;
  // An unknown version's 0x80000000 lies outside kSystemVersionBits and yields 0 here, so such a
  // system is admitted only by the two tests above.
  return (mask & kSystemVersionBits & profile.versionBit) != 0;
}

bool isApplicable(const std::string& line, uint32_t code, const SystemProfile& profile, int& missing) {
  FieldReader fields(line);
  const std::string languages = fields.text(FileRecord::kLanguages, missing);
  const uint32_t mask = static_cast<uint32_t>(fields.decimal(FileRecord::kSystemMask, missing));
  fields.decimal(FileRecord::kLastRead, missing);  // only whether the line reaches it
  return languageMatches(languages, code) && systemAdmits(mask, profile) && !missing;
}
