/*
 * Builds ZIP archives in memory, sound ones or ones whose directory makes false claims. buildZip
 * appends each item's local header and data to the archive and collects the directory entries in a
 * second string, which follows the last item, with the end records behind it. False claims go only
 * into the directory, so the local headers keep the true values. put16 and put32 change bytes of a
 * finished archive. All numbers are little-endian, as the format requires.
 */
#include "zip_builder.h"

#include <zlib.h>

namespace {
// Keeps only the low 16 bits: 0x12345 is written as 45 23.
void add16(std::string& out, std::uint32_t v) {
  out += static_cast<char>(v & 0xff);
  out += static_cast<char>(v >> 8 & 0xff);
}
void add32(std::string& out, std::uint32_t v) {
  add16(out, v & 0xffff);
  add16(out, v >> 16);
}
void add64(std::string& out, std::uint64_t v) {
  add32(out, static_cast<std::uint32_t>(v));
  add32(out, static_cast<std::uint32_t>(v >> 32));
}
// A negative claim means none, and the true value is used. Zero is a real claim: with claim 0 and
// truth 5 the result is 0, with -1 it is 5.
std::uint32_t claimed32(std::int64_t claim, std::uint64_t truth) {
  return static_cast<std::uint32_t>(claim >= 0 ? static_cast<std::uint64_t>(claim) : truth);
}
}  // namespace

std::string deflateRaw(const std::string& data) {
  z_stream zs{};
  // Negative window bits give a bare deflate stream without zlib header and checksum, which is the
  // form ZIP items hold.
  deflateInit2(&zs, 9, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
  // deflateBound depends on the settings made above, so it comes after deflateInit2. A buffer of
  // that size lets a single deflate call with Z_FINISH complete.
  std::string out(deflateBound(&zs, static_cast<uLong>(data.size())), '\0');
  zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  zs.avail_in = static_cast<uInt>(data.size());
  zs.next_out = reinterpret_cast<Bytef*>(&out[0]);
  zs.avail_out = static_cast<uInt>(out.size());
  deflate(&zs, Z_FINISH);
  out.resize(zs.total_out);
  deflateEnd(&zs);
  return out;
}

// Overwrites in place and never lengthens the string, so offset + 1 must lie inside it.
void put16(std::string& bytes, std::size_t offset, std::uint16_t value) {
  bytes[offset] = static_cast<char>(value & 0xff);
  bytes[offset + 1] = static_cast<char>(value >> 8);
}

void put32(std::string& bytes, std::size_t offset, std::uint32_t value) {
  put16(bytes, offset, static_cast<std::uint16_t>(value));
  put16(bytes, offset + 2, static_cast<std::uint16_t>(value >> 16));
}

std::string buildZip(const std::vector<BuildItem>& items, const BuildOptions& options) {
  std::string zip, directory;
  for (const BuildItem& item : items) {
    // Only method 8 is compressed. With any other number the data goes in unchanged under that
    // number.
    const std::string stored = item.method == 8 ? deflateRaw(item.data) : item.data;
    const std::uint32_t crc =
        static_cast<std::uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(item.data.data()),
                                         static_cast<uInt>(item.data.size())));
    // Taken before the local header is appended, so it is the position of that header.
    const std::uint64_t offset = zip.size();
    std::string zip64Extra;
    if (item.zip64) {
      add16(zip64Extra, 1);
      // 24 is the length of the three 64-bit values that follow. The format fixes their order:
      // size, compressed size, offset.
      add16(zip64Extra, 24);
      add64(zip64Extra, item.claimedSize >= 0 ? static_cast<std::uint64_t>(item.claimedSize) : item.data.size());
      add64(zip64Extra, item.claimedCompressedSize >= 0 ? static_cast<std::uint64_t>(item.claimedCompressedSize)
                                                        : stored.size());
      add64(zip64Extra, item.claimedOffset >= 0 ? static_cast<std::uint64_t>(item.claimedOffset) : offset);
    }
    // Bit 3 says that CRC and sizes follow the data, which is why the local header below holds
    // zeros for them.
    const std::uint16_t flags = static_cast<std::uint16_t>(item.flags | (item.dataDescriptor ? 8 : 0));
    add32(zip, 0x04034b50);
    add16(zip, 20);
    add16(zip, flags);
    add16(zip, item.method);
    add16(zip, item.dosTime);
    add16(zip, item.dosDate);
    add32(zip, item.dataDescriptor ? 0 : crc);
    add32(zip, item.dataDescriptor ? 0 : static_cast<std::uint32_t>(stored.size()));
    add32(zip, item.dataDescriptor ? 0 : static_cast<std::uint32_t>(item.data.size()));
    add16(zip, static_cast<std::uint32_t>(item.name.size()));
    add16(zip, 0);
    zip += item.name;
    zip += stored;
    if (item.dataDescriptor) {
      add32(zip, 0x08074b50);
      add32(zip, crc);
      add32(zip, static_cast<std::uint32_t>(stored.size()));
      add32(zip, static_cast<std::uint32_t>(item.data.size()));
    }
    add32(directory, 0x02014b50);
    add16(directory, item.versionMadeBy);
    add16(directory, item.zip64 ? 45 : 20);
    add16(directory, flags);
    add16(directory, item.method);
    add16(directory, item.dosTime);
    add16(directory, item.dosDate);
    add32(directory, claimed32(item.claimedCrc, crc));
    // All ones tell the reader to take the value from the ZIP64 extra field, where the claims then
    // stand.
    add32(directory, item.zip64 ? 0xffffffffu : claimed32(item.claimedCompressedSize, stored.size()));
    add32(directory, item.zip64 ? 0xffffffffu : claimed32(item.claimedSize, item.data.size()));
    add16(directory, static_cast<std::uint32_t>(item.name.size()));
    add16(directory, static_cast<std::uint32_t>(zip64Extra.size()));
    add16(directory, 0);
    add16(directory, 0);
    add16(directory, 0);
    add32(directory, item.externalAttributes);
    add32(directory, item.zip64 ? 0xffffffffu : claimed32(item.claimedOffset, offset));
    directory += item.name;
    directory += zip64Extra;
  }
  const std::uint64_t directoryOffset = zip.size();
  zip += directory;
  if (options.zip64End) {
    const std::uint64_t recordOffset = zip.size();
    add32(zip, 0x06064b50);
    // The length leaves out the signature and this field itself: 2 + 2 + 4 + 4 + 4 * 8 = 44.
    add64(zip, 44);
    add16(zip, 45);
    add16(zip, 45);
    add32(zip, 0);
    add32(zip, 0);
    add64(zip, items.size());
    add64(zip, items.size());
    add64(zip, directory.size());
    add64(zip, directoryOffset);
    // The locator follows its record directly and gives its position, so a reader coming from the
    // end of the file can find it.
    add32(zip, 0x07064b50);
    add32(zip, 0);
    add64(zip, recordOffset);
    add32(zip, 1);
  }
  add32(zip, 0x06054b50);
  add16(zip, 0);
  add16(zip, 0);
  // With a ZIP64 record the counts, size and offset here are all ones, which sends the reader to
  // that record.
  add16(zip, options.zip64End ? 0xffff : static_cast<std::uint32_t>(items.size()));
  add16(zip, options.zip64End ? 0xffff : static_cast<std::uint32_t>(items.size()));
  add32(zip, options.zip64End ? 0xffffffffu : static_cast<std::uint32_t>(directory.size()));
  add32(zip, options.zip64End ? 0xffffffffu : static_cast<std::uint32_t>(directoryOffset));
  add16(zip, static_cast<std::uint32_t>(options.comment.size()));
  zip += options.comment;
  return zip;
}
