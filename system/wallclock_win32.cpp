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

typedef BOOL(WINAPI* DateConverter)(const TIME_ZONE_INFORMATION*, const SYSTEMTIME*, SYSTEMTIME*);
typedef BOOL(WINAPI* TodayConverter)(const FILETIME*, FILETIME*);

// The zone's rules, read from the system once: a conversion that is not given
// them reads them again, a call into the system for every file of a scan.
TIME_ZONE_INFORMATION g_zoneRules;
LONG g_zoneRulesState = 0;  // 0 not read, 1 being read, 2 read
constexpr LONG kRulesBeingRead = 1;
constexpr LONG kRulesRead = 2;

// Null while another thread reads them: the conversion then reads them itself.
const TIME_ZONE_INFORMATION* zoneRules() {
  if (InterlockedCompareExchange(&g_zoneRulesState, kRulesRead, kRulesRead) == kRulesRead) return &g_zoneRules;
  if (InterlockedCompareExchange(&g_zoneRulesState, kRulesBeingRead, 0) != 0) return nullptr;
  if (GetTimeZoneInformation(&g_zoneRules) == TIME_ZONE_ID_INVALID) {
    InterlockedExchange(&g_zoneRulesState, 0);
    return nullptr;
  }
  InterlockedExchange(&g_zoneRulesState, kRulesRead);
  return &g_zoneRules;
}

// Through SYSTEMTIME, which keeps milliseconds: the ticks below them are carried
// over unchanged. A date the system cannot convert that way (beyond year 30827)
// gets today's offset: close, where the alternative is no time at all.
uint64_t convert(uint64_t value, DateConverter byDate, TodayConverter byToday) {
  const FILETIME time = toFileTime(value);
  SYSTEMTIME from, to;
  FILETIME converted;
  if (FileTimeToSystemTime(&time, &from) && byDate(zoneRules(), &from, &to) &&
      SystemTimeToFileTime(&to, &converted))
    return fromFileTime(converted) + value % kTicksPerMillisecond;
  return byToday(&time, &converted) ? fromFileTime(converted) : value;
}
}  // namespace

uint64_t utcToWallClock(uint64_t utc) {
  return convert(utc, SystemTimeToTzSpecificLocalTime, FileTimeToLocalFileTime);
}

uint64_t wallClockToUtc(uint64_t wallClock) {
  return convert(wallClock, TzSpecificLocalTimeToSystemTime, LocalFileTimeToFileTime);
}
