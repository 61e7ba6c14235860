/*
 * Builds a table of damaged ZIP archives, each paired with the result codes a reader must report.
 * Damage enters in two ways: false values given to the builder before it writes the archive, or
 * bytes changed in a finished good one. The first code concerns the archive as a whole, the second
 * its single item. Where the archive itself is rejected, the second stays 0; where it opens, the
 * fault must surface at the item.
 */
#include "corrupted_archives.h"

#include <functional>

#include "unzip.h"
#include "zip_builder.h"

std::vector<CorruptedCase> corruptedCases() {
  std::string body;
  // The text is repetitive but long, so its deflated form is shorter than the original and still
  // well over the 40 bytes that one case claims, which cuts the stream in the middle.
  for (int i = 0; i < 400; ++i) body += "line " + std::to_string(i) + " of some compressible text\n";
  // The change is applied before building, so the builder itself writes the false values and the
  // rest of the archive stays consistent.
  auto one = [&](std::function<void(BuildItem&)> change) {
    std::vector<BuildItem> items(1);
    items[0].name = "file.txt";
    items[0].data = body;
    change(items[0]);
    return buildZip(items);
  };
  const std::string good = one([](BuildItem&) {});
  // Edits of the end record count from here: disk number at +4, item counts at +8 and +10,
  // directory size at +12, directory offset at +16. One directory entry for file.txt takes 46 + 8
  // = 54 bytes, so an offset of end - 60 lands 6 bytes before the directory, in the item's data.
  const std::size_t end = endRecordOffset(good);
  // Each edit works on its own copy, so the cases do not affect one another. The edits must keep
  // the length, or the offset taken from the good archive would no longer fit.
  auto edited = [&](std::function<void(std::string&)> edit) {
    std::string z = good;
    edit(z);
    return z;
  };
  return {
      {"empty file", "", kUnzipNotAnArchive, 0},
      {"not an archive", std::string(5000, 'x'), kUnzipNotAnArchive, 0},
      {"cut in half", good.substr(0, good.size() / 2), kUnzipNotAnArchive, 0},
      {"cut before the end record's last byte", good.substr(0, good.size() - 1), kUnzipNotAnArchive, 0},
      {"directory offset beyond the file", edited([&](std::string& z) { put32(z, end + 16, 0x7fffffff); }),
       kUnzipBadCentralDirectory, 0},
      {"directory size beyond the end record", edited([&](std::string& z) { put32(z, end + 12, 0x10000); }),
       kUnzipBadCentralDirectory, 0},
      {"more items than the directory holds", edited([&](std::string& z) { put16(z, end + 8, 3), put16(z, end + 10, 3); }),
       kUnzipBadCentralDirectory, 0},
      {"directory offset into the item data", edited([&](std::string& z) { put32(z, end + 16, static_cast<std::uint32_t>(end - 60)); }),
       kUnzipBadCentralDirectory, 0},
      {"spanned archive", edited([&](std::string& z) { put16(z, end + 4, 1); }), kUnzipMultiDisk, 0},
      {"ZIP64 sizes without their extra field", one([](BuildItem& i) { i.claimedSize = 0xffffffff; }),
       kUnzipBadCentralDirectory, 0},
      {"local header offset beyond the directory", one([](BuildItem& i) { i.claimedOffset = 0x100000; }), kUnzipOk,
       kUnzipBadLocalHeader},
      {"local header offset into the data", one([](BuildItem& i) { i.claimedOffset = 7; }), kUnzipOk,
       kUnzipBadLocalHeader},
      {"compressed size reaching into the directory", one([](BuildItem& i) { i.claimedCompressedSize = 100000; }),
       kUnzipOk, kUnzipBadLocalHeader},
      {"compressed size too small", one([](BuildItem& i) { i.claimedCompressedSize = 40; }), kUnzipOk,
       kUnzipInflateError},
      {"size too large", one([&](BuildItem& i) { i.claimedSize = body.size() + 1; }), kUnzipOk, kUnzipSizeMismatch},
      {"size too small", one([&](BuildItem& i) { i.claimedSize = body.size() - 1; }), kUnzipOk, kUnzipSizeMismatch},
      {"stored with differing sizes", one([&](BuildItem& i) { i.method = 0, i.claimedSize = 10; }), kUnzipOk,
       kUnzipSizeMismatch},
      {"wrong CRC", one([](BuildItem& i) { i.claimedCrc = 0x12345678; }), kUnzipOk, kUnzipCrcMismatch},
      {"stored with a wrong CRC", one([](BuildItem& i) { i.method = 0, i.claimedCrc = 0x12345678; }), kUnzipOk,
       kUnzipCrcMismatch},
      {"data descriptor right, directory CRC wrong",
       one([](BuildItem& i) { i.dataDescriptor = true, i.claimedCrc = 0x12345678; }), kUnzipOk, kUnzipCrcMismatch},
      {"ZIP64 extra field with a wrong size", one([&](BuildItem& i) { i.zip64 = true, i.claimedSize = body.size() + 5; }),
       kUnzipOk, kUnzipSizeMismatch},
      {"ZIP64 extra field with a huge size", one([](BuildItem& i) { i.zip64 = true, i.claimedSize = 1ll << 62; }),
       kUnzipOk, kUnzipSizeMismatch},
      {"bzip2 method", one([](BuildItem& i) { i.method = 12; }), kUnzipOk, kUnzipUnsupportedMethod},
      {"encrypted", one([](BuildItem& i) { i.flags = 1; }), kUnzipOk, kUnzipEncrypted},
      {"deflate data overwritten", edited([](std::string& z) { z.replace(40, 30, std::string(30, '\xff')); }),
       kUnzipOk, kUnzipInflateError},
      {"local signature overwritten", edited([](std::string& z) { z[0] = 'X'; }), kUnzipOk, kUnzipBadLocalHeader},
  };
}
