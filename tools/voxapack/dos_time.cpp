/*
 * Converts a POSIX time into a DOS stamp and such a stamp into a FILETIME count, working in UTC
 * and plain arithmetic throughout, so the time zone of the host plays no part.
 */
#include "dos_time.h"

namespace voxapack {

namespace {

// Days from 1970-01-01 to a civil date (proleptic Gregorian).
std::int64_t daysFromCivil(std::int64_t y, unsigned m, unsigned d) {
  // Counting the year from March puts the leap day last. For 1980-01-01, y becomes 1979, era 4,
  // yoe 379, doy 306 and doe 138732, and the result is 584388 + 138732 - 719468 = 3652 days.
  y -= m <= 2;
  const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = static_cast<unsigned>(y - era * 400);
  const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

const std::uint64_t secondsFrom1601To1970 = 11644473600ull;

}  // namespace

DosStamp dosStampOf(std::time_t seconds) {
  std::tm t{};
  gmtime_r(&seconds, &t);
  DosStamp stamp;
  if (t.tm_year < 80) {
    // A zero date would carry month 0 and day 0, so the lower clamp writes month 1 and day 1.
    stamp.date = (1 << 5) | 1;
    return stamp;
  }
  if (t.tm_year > 207) {
    stamp.date = static_cast<std::uint16_t>((127 << 9) | (12 << 5) | 31);
    stamp.time = static_cast<std::uint16_t>((23 << 11) | (59 << 5) | 29);
    return stamp;
  }
  stamp.date = static_cast<std::uint16_t>(((t.tm_year - 80) << 9) | ((t.tm_mon + 1) << 5) | t.tm_mday);
  stamp.time = static_cast<std::uint16_t>((t.tm_hour << 11) | (t.tm_min << 5) | (t.tm_sec / 2));
  return stamp;
}

std::uint64_t fileTimeOf(DosStamp stamp) {
  const unsigned year = 1980 + (stamp.date >> 9);
  const unsigned month = (stamp.date >> 5) & 15;
  const unsigned day = stamp.date & 31;
  const unsigned hour = stamp.time >> 11;
  const unsigned minute = (stamp.time >> 5) & 63;
  const unsigned second = (stamp.time & 31) * 2;
  const std::int64_t unixSeconds = daysFromCivil(year, month, day) * 86400 + hour * 3600 + minute * 60 + second;
  return (static_cast<std::uint64_t>(unixSeconds) + secondsFrom1601To1970) * 10000000ull;
}

}  // namespace voxapack
