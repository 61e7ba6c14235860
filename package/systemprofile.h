// System profile and the file list's filters: which Windows version and
// bitness a file record is meant for (its systemMask), and whether a record
// applies to the chosen language and the running system.
#pragma once

#include <cstdint>
#include <string>

// The bits of a file record's systemMask (FileRecord::kSystemMask), as the
// packaging tool writes them.
enum SystemBit : uint32_t {
  kSystemAll = 0x0001,
  kSystemWin9xFamily = 0x0002,
  kSystemNtFamily = 0x0004,
  kSystem95 = 0x0008,
  kSystem98 = 0x0010,
  kSystemMe = 0x0020,
  kSystemNt4 = 0x0040,
  kSystem2000 = 0x0080,  // XP and 2003 follow as the next two bits
  kSystemXp = 0x0100,
  kSystem2003 = 0x0200,
  kSystemVista = 0x0400,
  kSystem7 = 0x0800,
  kSystem8 = 0x1000,
  kSystem10 = 0x2000,
  kSystem32Bit = 0x4000,
  kSystem64Bit = 0x8000,
};
// Every version bit, kSystem95 to kSystem10.
constexpr uint32_t kSystemVersionBits = 0x3FF8;

struct SystemProfile {
  uint32_t versionBit = 0x80000000u;  // one SystemBit of the versions; 0x80000000 unknown
  int bitness = 32;                    // 64 unless the processor architecture is x86
  int ntFamily = 1;                    // 0 on the Windows 95 family (platform 1)
};

constexpr uint32_t kUnknownVersionBit = 0x80000000u;

// The profile's version bit for a platform id and version.
uint32_t versionBitFor(uint32_t platform, uint32_t major, uint32_t minor);

// The profile from what the system reports: processor architecture (0 = x86)
// and, when the version query succeeded, platform id and version.
SystemProfile systemProfileFrom(unsigned architecture, bool versionKnown, uint32_t platform,
                                uint32_t major, uint32_t minor);

// Whether a systemMask admits the system: kSystem32Bit/kSystem64Bit only exclude
// (a mask for every 32-bit system is kSystem32Bit | kSystemAll), 0 or kSystemAll
// admit all, kSystemWin9xFamily/kSystemNtFamily the family, kSystem95 to
// kSystem10 one version each.
bool systemAdmits(uint32_t mask, const SystemProfile& profile);

// Whether a file line applies: its FileRecord::kLanguages match `code`, its
// FileRecord::kSystemMask admits the system, and the missing flag is clear after
// reading them and FileRecord::kLastRead, the last field every user reads (so a
// line cut before that field applies nowhere).
bool isApplicable(const std::string& line, uint32_t code, const SystemProfile& profile, int& missing);

#ifdef _WIN32
// The profile of the running system (version as the executable's manifest lets
// the system report it; architecture of the machine, not of the 32-bit process).
SystemProfile detectSystemProfile();
#endif
