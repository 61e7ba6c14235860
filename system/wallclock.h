// Recorded times are wall-clock times (what the installed copy's time shows as
// local time). Converting between wall clock and UTC uses the offset in force
// at that date, daylight saving included, not today's offset: a file placed
// in July must still read as placed in July after the clocks change in
// autumn. One pair for every user: the archive service setting an extracted
// file's time, the installed-state scan and the replace decision.
#pragma once

#include <cstdint>

// FILETIME units (100 ns since 1601).
uint64_t utcToWallClock(uint64_t utc);
uint64_t wallClockToUtc(uint64_t wallClock);
