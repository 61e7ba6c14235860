// Portable ZIP container reader: finds the central directory (ZIP64 included),
// lists the items in directory order and streams an item's data, stored or
// deflated, through a sink while checking its sizes and CRC-32 against the
// directory. Sources and sinks are small interfaces so the same reader serves
// files on disk, archives in memory, extraction, verification and fuzzing.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "unzip.h"

// Random-access bytes of an archive.
class ZipSource {
 public:
  virtual ~ZipSource() = default;
  virtual std::uint64_t size() const = 0;
  // Reads exactly length bytes at offset; false when that is not possible.
  virtual bool read(std::uint64_t offset, void* data, std::size_t length) = 0;
};

// An archive already in memory (the caller keeps the bytes alive).
class MemorySource : public ZipSource {
 public:
  MemorySource(const void* data, std::size_t size) : m_pData(static_cast<const unsigned char*>(data)), m_nSize(size) {}
  std::uint64_t size() const override { return m_nSize; }
  bool read(std::uint64_t offset, void* data, std::size_t length) override;

 private:
  const unsigned char* m_pData;
  std::size_t m_nSize;
};

// Receives an item's data in order.
class ZipSink {
 public:
  virtual ~ZipSink() = default;
  virtual bool write(const void* data, std::size_t length) = 0;
};

struct ZipEntry {
  std::string name;  // as stored, except UTF-8 names (bit 11) go through the platform's name conversion
  std::uint16_t versionMadeBy = 0;
  std::uint16_t flags = 0;
  std::uint16_t method = 0;
  std::uint16_t dosTime = 0;
  std::uint16_t dosDate = 0;
  std::uint32_t crc = 0;
  std::uint64_t compressedSize = 0;
  std::uint64_t size = 0;
  std::uint32_t externalAttributes = 0;
  std::uint64_t localHeaderOffset = 0;

  bool isDirectory() const;
  // Windows attributes for the extracted file (read-only, hidden, system), without the archive bit.
  std::uint32_t fileAttributes() const;
};

class ZipArchive {
 public:
  ZipArchive();
  ~ZipArchive();
  // Reads the end records and the whole central directory.
  UnzipError open(ZipSource& source);
  // As open, but only item index is parsed, the headers before it stepped over; items()
  // then holds that item alone, as item 0. Asking an archive with many items for its
  // items one call at a time would otherwise parse the whole directory on every call.
  UnzipError openItem(ZipSource& source, std::size_t index);
  // Forgets the source and the items; the buffers stay for the next archive.
  void close();
  const std::vector<ZipEntry>& items() const { return m_aItems; }
  // Streams item index into sink: kUnzipOk only when every byte arrived and size and CRC match.
  // The buffers and the inflate state stay for the next item: one archive, many items.
  UnzipError readItem(std::size_t index, ZipSink& sink);

 private:
  struct Inflater;
  static constexpr std::size_t kAllItems = static_cast<std::size_t>(-1);
  UnzipError readDirectory(ZipSource& source, std::size_t only);
  UnzipError locateData(const ZipEntry& entry, std::uint64_t& dataOffset);
  UnzipError copyStored(const ZipEntry& entry, std::uint64_t offset, ZipSink& sink, std::uint32_t& crc);
  UnzipError inflateItem(const ZipEntry& entry, std::uint64_t offset, ZipSink& sink, std::uint32_t& crc);
  Inflater* readyInflater();

  ZipSource* m_pSource = nullptr;
  std::uint64_t m_nDirectoryOffset = 0;  // item data must lie before it
  std::vector<ZipEntry> m_aItems;
  std::vector<unsigned char> m_aInput;   // reused between items: large reads, few allocations
  std::vector<unsigned char> m_aOutput;
  std::unique_ptr<Inflater> m_pInflater;  // made at the first deflated item, reset for each next one
};

// Windows file attribute bits as the ZIP format carries them.
enum : std::uint32_t {
  kAttributeReadOnly = 0x01,
  kAttributeHidden = 0x02,
  kAttributeSystem = 0x04,
  kAttributeDirectory = 0x10,
  kAttributeArchive = 0x20,
};
