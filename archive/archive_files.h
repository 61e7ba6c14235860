// What the extraction service needs from the platform: the archive file as a
// ZipSource, directories, a staged output file that replaces its target only
// when complete, and the code-page handling of item names. One implementation
// for Windows (archive_files_win32.cpp), one for POSIX hosts (tests, benchmarks).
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

// Creates directory and every missing parent.
UnzipError makeDirectories(const std::string& directory);

// Stored date, time (local, MS-DOS format) and Windows attributes of an extracted file.
struct FileStamp {
  std::uint16_t dosDate = 0;
  std::uint16_t dosTime = 0;
  std::uint32_t attributes = 0;
};

// The stored time as UTC FILETIME units, converted with the offset of its own
// date; 0 for a stamp MS-DOS cannot hold.
std::uint64_t storedUtcTime(const FileStamp& stamp);

// A temporary file in the target's directory. commit() gives it its stamp and moves it
// over the target (read-only or not); a StagedFile destroyed uncommitted is deleted.
class StagedFile : public ZipSink {
 public:
  StagedFile() = default;
  StagedFile(const StagedFile&) = delete;
  StagedFile& operator=(const StagedFile&) = delete;
  ~StagedFile() override;

  UnzipError create(const std::string& directory);
  bool write(const void* data, std::size_t length) override;
  UnzipError commit(const std::string& target, const FileStamp& stamp);

 private:
  void close();

  std::string m_strPath;
  std::intptr_t m_hFile = -1;
};
