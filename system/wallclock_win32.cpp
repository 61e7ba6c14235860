// Windows side of the wall-clock conversion: through SYSTEMTIME with the time
// zone's rules applied to the given date, so the daylight-saving offset is the
// one in force then rather than today's.
#include <windows.h>

#include "wallclock.h"

namespace {
constexpr uint64_t kTicksPerMillisecond = 10000;

FILETIME toFileTime(uint64_t value) {
  FILETIME time;
  time.dwLowDateTime = static_cast<DWORD>(value);
  time.dwHighDateTime = static_cast<DWORD>(value >> 32);
  return time;
}

uint64_t fromFileTime(const FILETIME& time) {
  return (static_cast<uint64_t>(time.dwHighDateTime) << 32) | time.dwLowDateTime;
}

// SYSTEMTIME keeps milliseconds: the ticks below them are carried over unchanged.
typedef BOOL(WINAPI* Converter)(const TIME_ZONE_INFORMATION*, const SYSTEMTIME*, SYSTEMTIME*);
bool convert(uint64_t value, Converter converter, uint64_t& result) {
  const FILETIME time = toFileTime(value);
  SYSTEMTIME from, to;
  FILETIME converted;
  if (!FileTimeToSystemTime(&time, &from) || !converter(nullptr, &from, &to) ||
      !SystemTimeToFileTime(&to, &converted))
    return false;
  result = fromFileTime(converted) + value % kTicksPerMillisecond;
  return true;
}
}  // namespace

// A date the system cannot convert (beyond year 30827) gets today's offset:
// close, where the alternative is no time at all.
uint64_t utcToWallClock(uint64_t utc) {
  uint64_t result;
  if (convert(utc, SystemTimeToTzSpecificLocalTime, result)) return result;
  const FILETIME time = toFileTime(utc);
  FILETIME local;
  return FileTimeToLocalFileTime(&time, &local) ? fromFileTime(local) : utc;
}

uint64_t wallClockToUtc(uint64_t wallClock) {
  uint64_t result;
  if (convert(wallClock, TzSpecificLocalTimeToSystemTime, result)) return result;
  const FILETIME time = toFileTime(wallClock);
  FILETIME utc;
  return LocalFileTimeToFileTime(&time, &utc) ? fromFileTime(utc) : wallClock;
}
