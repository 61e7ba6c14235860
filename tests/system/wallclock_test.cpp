// Wall-clock conversion in a time zone with daylight saving, named by TZ (the
// test is registered once per zone): a July and a January date each convert
// with the offset of their own date whatever today's date is, and so do the
// times the archive service gives an extracted file and the scan reads back.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "files.h"
#include "scratch_directory.h"
#include "unzip.h"
#include "wallclock.h"
#include "zip_builder.h"

namespace {
constexpr uint64_t kTicksPerSecond = 10000000;

// FILETIME of a calendar date and time (proleptic Gregorian, counted from 1601).
uint64_t fileTime(int year, unsigned month, unsigned day, unsigned hour, unsigned minute, unsigned second) {
  const int y = year - (month <= 2);
  const int era = y / 400;
  const unsigned yearOfEra = static_cast<unsigned>(y - era * 400);
  const unsigned dayOfYear = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
  const unsigned dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
  const int64_t daysSince1970 = int64_t{era} * 146097 + dayOfEra - 719468;
  const int64_t daysSince1601 = daysSince1970 + 134774;
  return static_cast<uint64_t>(((daysSince1601 * 24 + hour) * 60 + minute) * 60 + second) * kTicksPerSecond;
}

struct Zone {
  const char* name;
  int summerHours;  // wall clock minus UTC in July
  int winterHours;  // in January
};
constexpr Zone kZones[] = {{"Europe/Paris", 2, 1}, {"America/New_York", -4, -5}};

const Zone& zoneUnderTest() {
  const char* tz = std::getenv("TZ");
  for (const Zone& zone : kZones)
    if (tz && std::string(tz) == zone.name) return zone;
  ADD_FAILURE() << "TZ names no zone this test knows: " << (tz ? tz : "(unset)");
  return kZones[0];
}

uint64_t shifted(uint64_t time, int hours) { return time + static_cast<int64_t>(hours) * 3600 * kTicksPerSecond; }

const uint64_t kJulyUtc = fileTime(2021, 7, 14, 10, 30, 2);
const uint64_t kJanuaryUtc = fileTime(2021, 1, 14, 10, 30, 2);
}  // namespace

TEST(WallClock, EachDateConvertsWithItsOwnOffset) {
  const Zone& zone = zoneUnderTest();
  const struct {
    uint64_t utc;
    int hours;
  } cases[] = {{kJulyUtc, zone.summerHours}, {kJanuaryUtc, zone.winterHours},
               {kJulyUtc + 1234567, zone.summerHours}, {fileTime(1999, 8, 1, 0, 0, 0), zone.summerHours},
               {fileTime(2030, 12, 31, 23, 59, 58), zone.winterHours}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.utc);
    EXPECT_EQ(utcToWallClock(c.utc), shifted(c.utc, c.hours));
    EXPECT_EQ(wallClockToUtc(shifted(c.utc, c.hours)), c.utc);
  }
}

TEST(WallClock, AFilePlacedInJulyReadsBackAsTheRecordedTime) {
  const Zone& zone = zoneUnderTest();
  ScratchDirectory scratch;
  scratch.makeFile("installed.txt");
  uint32_t error = 0;
  ASSERT_TRUE(setFileTime(scratch / "installed.txt", kJulyUtc, error)) << error;
  InstalledFileInfo info;
  ASSERT_TRUE(readFileInfo(scratch / "installed.txt", info, error));
  EXPECT_EQ(utcToWallClock(info.lastWrite), shifted(kJulyUtc, zone.summerHours));
}

TEST(WallClock, TheArchiveServiceStampsAnItemWithTheOffsetOfItsDate) {
  const Zone& zone = zoneUnderTest();
  ScratchDirectory scratch;
  const struct {
    const char* name;
    uint64_t utc;
    int hours;
  } cases[] = {{"july.txt", kJulyUtc, zone.summerHours}, {"january.txt", kJanuaryUtc, zone.winterHours}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The stored stamp is the wall-clock time, as the packager records it; 10:30 UTC
    // is still the 14th in both zones.
    const uint64_t secondOfDay = shifted(c.utc, c.hours) / kTicksPerSecond % 86400;
    BuildItem item;
    item.name = c.name;
    item.data = "stamped";
    item.dosDate = static_cast<uint16_t>(41 << 9 | (c.utc == kJulyUtc ? 7 : 1) << 5 | 14);
    item.dosTime = static_cast<uint16_t>(secondOfDay / 3600 << 11 | secondOfDay / 60 % 60 << 5 | secondOfDay % 60 / 2);
    scratch.makeFile("data.zip", buildZip({item}));
    ASSERT_EQ(extractOneItem(scratch.native("data.zip"), 0, scratch.path()), kUnzipOk);
    uint64_t written = 0;
    uint32_t error = 0;
    ASSERT_TRUE(getFileTime(scratch / c.name, written, error)) << error;
    EXPECT_EQ(written, c.utc);
  }
}
