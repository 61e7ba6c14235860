// What the host (POSIX) sides of the system floor share: Windows-style paths
// and FILETIME values turned into their POSIX forms. Host builds only.
#pragma once

#include <cstdint>
#include <ctime>
#include <string>

// The path with every backslash a slash.
std::string hostPath(const std::string& path);
// FILETIME units (100 ns since 1601, UTC) from and to a POSIX time, times
// before 1970 included.
uint64_t fromTimespec(const struct timespec& time);
struct timespec toTimespec(uint64_t value);
