// An archive opened once for all the items a caller walks: the file (or the
// block in memory) stays open and the central directory is read once, where
// the operations of unzip.h open the file and read the directory again for
// every call; the buffers and the inflate state serve item after item, and
// archive after archive. Results and codes are those of unzip.h. A reader holds state between calls: one thread
// uses it at a time (readers of their own serve other threads).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "unzip.h"

class ArchiveReader {
 public:
  ArchiveReader();
  ~ArchiveReader();
  ArchiveReader(const ArchiveReader&) = delete;
  ArchiveReader& operator=(const ArchiveReader&) = delete;

  // Opens the archive and reads its whole directory, as countItems does; a reader
  // already open closes first, and one that fails to open stays closed.
  UnzipError open(const ArchiveLocation& location);
  // As open, over an archive held whole in memory; the bytes must stay until
  // the reader closes or opens another archive.
  UnzipError open(const void* data, std::size_t size);
  // Lets the file go, so that it can be deleted; a closed reader has no items.
  void close();
  unsigned itemCount() const;
  // As getItemInformation.
  UnzipError itemInformation(unsigned index, UnzipItem& item) const;
  // As extractOneItemAs.
  UnzipError extractAs(unsigned index, const std::string& destination, const std::string& name, std::uint64_t maxSize,
                       Placement* placement = nullptr);

 private:
  struct Open;
  // Closes what is open and makes sure the state to open into exists.
  bool readyToOpen();
  std::unique_ptr<Open> m_pOpen;  // made at the first open, kept with its buffers after close
};
