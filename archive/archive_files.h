// What the extraction service needs from the platform: the archive file as a
// ZipSource, the stored time of a file, and the code-page handling of item
// names; files are written through the placement journal (placement.h). One
// implementation for Windows (archive_files_win32.cpp), one for POSIX hosts
// (tests, benchmarks).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "zip_reader.h"

// A name flagged UTF-8 as the file list would spell it: the ANSI code page on Windows,
// unchanged on POSIX hosts. Characters the code page lacks become '?'.
std::string convertUtf8Name(const std::string& utf8);

// True for the first byte of a double-byte character of the ANSI code page.
bool isLeadByte(unsigned char c);

std::string joinPath(const std::string& directory, const std::string& name);

UnzipError openArchiveFile(const std::string& path, std::unique_ptr<ZipSource>& source);

// Stored date, time (local, MS-DOS format) and Windows attributes of an extracted file.
struct FileStamp {
  std::uint16_t dosDate = 0;
  std::uint16_t dosTime = 0;
  std::uint32_t attributes = 0;
};

// The stored time as UTC FILETIME units, converted with the offset of its own
// date; 0 for a stamp MS-DOS cannot hold.
std::uint64_t storedUtcTime(const FileStamp& stamp);
