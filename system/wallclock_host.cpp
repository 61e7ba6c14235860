// Host side of the wall-clock conversion over the C library's time zone
// (TZ): localtime_r and mktime apply the rules of the given date.
#include <ctime>

#include "wallclock.h"

namespace {
constexpr int64_t kEpochDifference = 11644473600;  // seconds from 1601 to 1970
constexpr int64_t kTicksPerSecond = 10000000;

void split(uint64_t value, time_t& seconds, int64_t& rest) {
  const int64_t ticks = static_cast<int64_t>(value);
  seconds = static_cast<time_t>(ticks / kTicksPerSecond - kEpochDifference);
  rest = ticks % kTicksPerSecond;
}

uint64_t join(time_t seconds, int64_t rest) {
  return static_cast<uint64_t>((static_cast<int64_t>(seconds) + kEpochDifference) * kTicksPerSecond + rest);
}
}  // namespace

uint64_t utcToWallClock(uint64_t utc) {
  time_t seconds;
  int64_t rest;
  split(utc, seconds, rest);
  std::tm local;
  if (!localtime_r(&seconds, &local)) return utc;
  return join(timegm(&local), rest);
}

// A wall-clock time the clocks skip in spring, or meet twice in autumn, is
// resolved as mktime resolves it.
uint64_t wallClockToUtc(uint64_t wallClock) {
  time_t seconds;
  int64_t rest;
  split(wallClock, seconds, rest);
  std::tm fields;
  if (!gmtime_r(&seconds, &fields)) return wallClock;
  fields.tm_isdst = -1;
  const time_t utc = mktime(&fields);
  return utc == static_cast<time_t>(-1) ? wallClock : join(utc, rest);
}
