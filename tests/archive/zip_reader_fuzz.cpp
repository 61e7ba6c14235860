// Fuzzes the ZIP reader on arbitrary bytes: end records, central directory,
// local headers, inflate and the checks on sizes and CRC, plus the name rules
// every item name passes through before extraction.
#include <cstddef>
#include <cstdint>

#include "item_names.h"
#include "zip_reader.h"

namespace {
class CountingSink : public ZipSink {
 public:
  bool write(const void*, std::size_t length) override {
    m_nBytes += length;
    return true;
  }
  std::uint64_t m_nBytes = 0;
};
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  MemorySource source(data, size);
  ZipArchive zip;
  if (zip.open(source) != kUnzipOk) return 0;
  // Items may all share one small deflate stream; a few of them cover every path.
  const std::size_t count = zip.items().size() < 16 ? zip.items().size() : 16;
  for (std::size_t i = 0; i < count; ++i) {
    const ZipEntry& entry = zip.items()[i];
    if (isSafeItemName(entry.name, entry.isDirectory())) (void)bareName(entry.name);
    (void)patternMatchesItem("*a?.t*", entry.name);
    CountingSink sink;
    if (zip.readItem(i, sink) == kUnzipOk && sink.m_nBytes != entry.size) __builtin_trap();
  }
  // An item opened alone is the same item as in the whole directory.
  if (count > 0) {
    ZipArchive one;
    if (one.openItem(source, count - 1) != kUnzipOk || one.items()[0].name != zip.items()[count - 1].name)
      __builtin_trap();
  }
  return 0;
}
