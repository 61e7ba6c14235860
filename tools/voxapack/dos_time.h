// The time stamps of component archives and of the file list.
//
// A ZIP item carries a local DOS date and time in two-second steps. The
// installer gives the extracted copy that wall-clock time (as local time) and
// its installed-state scan turns the copy's time back to local time before it
// compares it with the file list, so the file list must carry the FILETIME of
// the DOS wall-clock value itself. voxapack takes that wall clock from the
// source file's modification time read as UTC, so a package does not depend on
// the time zone of the machine that built it.
#pragma once

#include <cstdint>
#include <ctime>

namespace voxapack {

struct DosStamp {
  std::uint16_t time = 0;
  std::uint16_t date = 0;
};

// The DOS stamp of a POSIX time: UTC wall clock, seconds rounded down to even,
// clamped to the range DOS can carry (1980-01-01 to 2107-12-31 23:59:58).
DosStamp dosStampOf(std::time_t seconds);

// 100-nanosecond intervals since 1601-01-01 of the stamp's wall-clock value.
std::uint64_t fileTimeOf(DosStamp stamp);

}  // namespace voxapack
