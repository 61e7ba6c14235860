#include "container.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "fields.h"

const unsigned char kPackageMagic[kMagicSize] = {'V', 'O', 'X', 'A', 'S', 'E', 'T',
                                                 'U', 'P', 'D', 'A', 'T', 'A', '\0'};

namespace {
// Puts the number together byte by byte, lowest first, so neither the machine's byte order nor the
// alignment of bytes matters: 10 02 00 00 in hex gives 0x210, or 528.
uint32_t readU32(const unsigned char* bytes) {
  return uint32_t(bytes[0]) | uint32_t(bytes[1]) << 8 | uint32_t(bytes[2]) << 16 |
         uint32_t(bytes[3]) << 24;
}

void writeU32(uint32_t value, unsigned char* out) {
  for (int i = 0; i < 4; ++i) out[i] = static_cast<unsigned char>(value >> (8 * i));
}
}  // namespace

bool isPackageMagic(const unsigned char* bytes) {
  // The comparison covers the closing zero byte as well.
  return std::memcmp(bytes, kPackageMagic, kMagicSize) == 0;
}

PackageTrailer readTrailerNumbers(const unsigned char* bytes) {
  PackageTrailer trailer;
  trailer.directoryOffset = readU32(bytes);
  trailer.entryCount = readU32(bytes + 4);
  return trailer;
}

// The magic follows the two 4-byte numbers, hence the 8. On a mismatch out is left as it was.
bool parseTrailer(const unsigned char* trailer, PackageTrailer& out) {
  if (!isPackageMagic(trailer + 8)) return false;
  out = readTrailerNumbers(trailer);
  return true;
}

bool parseSlot(const unsigned char* slot, PackageSlot& out) {
  const unsigned char* nul = static_cast<const unsigned char*>(std::memchr(slot, 0, kSlotSize));
  if (!nul) return false;
  std::string text(reinterpret_cast<const char*>(slot), static_cast<std::size_t>(nul - slot));
  text += '\n';
  int missing = 0;
  PackageSlot parsed;
  parsed.name = field(text, PackageSlot::kName, missing);
  parsed.offset = static_cast<uint32_t>(decimalField(text, PackageSlot::kOffset, missing));
  parsed.size = static_cast<uint32_t>(decimalField(text, PackageSlot::kSize, missing));
  if (missing) return false;
  out = parsed;
  return true;
}

bool formatSlot(const PackageSlot& slot, unsigned char* out) {
  // A comma would split the name into two fields, and a line end or zero byte would cut the text
  // short. The explicit length 3 keeps the zero byte in the search set.
  if (slot.name.empty() || slot.name.size() >= kSlotSize ||
      slot.name.find_first_of(std::string(",\n\0", 3)) != std::string::npos)
    return false;
  // The reader takes both numbers as signed 32-bit.
  if (slot.offset > kMaxPackageFileSize || slot.size > kMaxPackageFileSize) return false;
  // The 32 extra bytes hold two commas, two numbers of up to ten digits and the terminator, so the
  // text is complete before its length is tested.
  char text[kSlotSize + 32];
  const int length = std::snprintf(text, sizeof text, "%s,%u,%u", slot.name.c_str(),
                                   static_cast<unsigned>(slot.offset), static_cast<unsigned>(slot.size));
  // A length equal to kSlotSize is refused too, because parseSlot needs at least one zero byte
  // after the text.
  if (length < 0 || static_cast<std::size_t>(length) >= kSlotSize) return false;
  std::memset(out, 0, kSlotSize);
  std::memcpy(out, text, static_cast<std::size_t>(length));
  return true;
}

void buildTrailer(const PackageTrailer& trailer, unsigned char* out) {
  writeU32(trailer.directoryOffset, out);
  writeU32(trailer.entryCount, out + 4);
  std::memcpy(out + 8, kPackageMagic, kMagicSize);
}

bool buildPackageTail(uint64_t imageSize, const std::vector<PackageItem>& items,
                      std::vector<unsigned char>& tail, std::string& error) {
  // Added up in 64 bits and checked first; the offsets below cannot exceed this sum, so their
  // casts to 32 bits lose nothing.
  const uint64_t fileSize = [&] {
    uint64_t total = imageSize + kTrailerSize;
    for (const PackageItem& item : items) total += item.size + kSlotSize;
    return total;
  }();
  if (fileSize > kMaxPackageFileSize) {
    error = "package would be " + std::to_string(fileSize) + " bytes; the format allows at most " +
            std::to_string(kMaxPackageFileSize);
    return false;
  }
  std::vector<unsigned char> bytes(items.size() * kSlotSize + kTrailerSize);
  // Data starts right after the image: with an image of 1000 bytes and items of 10 and 20, the
  // offsets are 1000 and 1010 and the directory starts at 1030.
  uint64_t offset = imageSize;
  for (std::size_t i = 0; i < items.size(); ++i) {
    PackageSlot slot;
    slot.name = items[i].name;
    slot.offset = static_cast<uint32_t>(offset);
    slot.size = static_cast<uint32_t>(items[i].size);
    if (!formatSlot(slot, &bytes[i * kSlotSize])) {
      error = "entry name \"" + items[i].name +
              "\" does not fit a directory slot (at most 63 bytes with its offset and size, no comma or line end)";
      return false;
    }
    offset += items[i].size;
  }
  PackageTrailer trailer;
  trailer.directoryOffset = static_cast<uint32_t>(offset);
  trailer.entryCount = static_cast<uint32_t>(items.size());
  buildTrailer(trailer, &bytes[items.size() * kSlotSize]);
  // The caller's tail changes only here, after all slots were accepted.
  tail.swap(bytes);
  return true;
}

bool appendPackage(std::vector<unsigned char>& image, const std::vector<PackageItem>& items,
                   std::string& error) {
  std::vector<unsigned char> tail;
  // Built before anything is added, so a refused item leaves image unchanged.
  if (!buildPackageTail(image.size(), items, tail, error)) return false;
  // The data must go in the same order as the slots were numbered, with no gaps. item.data must
  // not point into image, because growing the vector can move its contents.
  for (const PackageItem& item : items) image.insert(image.end(), item.data, item.data + item.size);
  image.insert(image.end(), tail.begin(), tail.end());
  return true;
}
