/*
 * Checks the layout of a package appended to an executable image: the entries' bytes, then a
 * directory of 64-byte text slots, then a 22-byte trailer that locates the directory. The trailer
 * and slot tests take one record at a time and compare writer with reader, the reader being the
 * more lenient of the two. The writer tests then build whole packages and go back the way a reader
 * must, from the trailer at the end to the slots and on to the entries. Offsets count from the
 * start of the image, not from the start of the package.
 */
#include <cstring>
#include <sstream>

#include <gtest/gtest.h>

#include "container.h"

namespace {
// Cuts the text at the slot size, so a text of 64 characters fills the slot and leaves no NUL.
// With the default padding a shorter text is ended by the zeros after it.
std::vector<unsigned char> slotBytes(const std::string& text, unsigned char padding = 0) {
  std::vector<unsigned char> slot(kSlotSize, padding);
  std::memcpy(slot.data(), text.data(), std::min(text.size(), kSlotSize));
  return slot;
}

TEST(PackageTrailer, NeedsTheMagicWithItsNul) {
  // Both numbers are stored low byte first, so 0x01020304 becomes 4, 3, 2, 1. The magic takes the
  // remaining 14 bytes: 13 letters and a NUL that is part of the comparison.
  unsigned char trailer[kTrailerSize];
  buildTrailer({0x01020304u, 7}, trailer);
  const unsigned char expected[8] = {4, 3, 2, 1, 7, 0, 0, 0};
  EXPECT_EQ(std::memcmp(trailer, expected, 8), 0);
  EXPECT_EQ(std::memcmp(trailer + 8, "VOXASETUPDATA", 14), 0);
  PackageTrailer parsed;
  ASSERT_TRUE(parseTrailer(trailer, parsed));
  EXPECT_EQ(parsed.directoryOffset, 0x01020304u);
  EXPECT_EQ(parsed.entryCount, 7u);
  trailer[kTrailerSize - 1] = '!';
  EXPECT_FALSE(parseTrailer(trailer, parsed));
  // The NUL is restored first, so the lower-case letter is the only reason for the next refusal.
  trailer[kTrailerSize - 1] = 0;
  trailer[8] = 'v';
  EXPECT_FALSE(parseTrailer(trailer, parsed));
}

// The name, offset and size are compared only when the slot is expected to parse.
struct SlotCase {
  std::string text;
  bool parsed;
  const char* name;
  uint32_t offset, size;
};

// A slot needs three fields and a NUL, but its numbers are read leniently: letters give 0, -1
// wraps to 0xFFFFFFFF, and too large a value stops at 0x7FFFFFFF. An empty name and extra fields
// are accepted.
TEST(PackageSlot, ParsesOrDrops) {
  const SlotCase cases[] = {
      {"instinfo.txt,1000,99", true, "instinfo.txt", 1000, 99},
      {"a,0,0", true, "a", 0, 0},
      {"only,12", false, "", 0, 0},
      {"name", false, "", 0, 0},
      {"", false, "", 0, 0},
      {",5,6", true, "", 5, 6},
      {"x,abc,7", true, "x", 0, 7},
      {"x,-1,7", true, "x", 0xFFFFFFFFu, 7},
      {"x,99999999999,7", true, "x", 0x7FFFFFFFu, 7},
      {"x,1,2,extra", true, "x", 1, 2},
      {std::string(64, 'n'), false, "", 0, 0},  // no NUL inside the slot
  };
  for (const SlotCase& c : cases) {
    PackageSlot slot;
    // A marker that shows whether a refused slot has overwritten the caller's name.
    slot.name = "untouched";
    EXPECT_EQ(parseSlot(slotBytes(c.text).data(), slot), c.parsed) << c.text;
    if (!c.parsed) {
      EXPECT_EQ(slot.name, "untouched");
      continue;
    }
    EXPECT_EQ(slot.name, c.name) << c.text;
    EXPECT_EQ(slot.offset, c.offset) << c.text;
    EXPECT_EQ(slot.size, c.size) << c.text;
  }
}

TEST(PackageSlot, IgnoresBytesAfterTheNul) {
  std::vector<unsigned char> slot = slotBytes("data.zip,10,20", 0xCC);
  // The text is 14 characters long, so index 14 is the first byte after it; the 0xCC bytes behind
  // this NUL must not reach the size.
  slot[14] = 0;
  PackageSlot parsed;
  ASSERT_TRUE(parseSlot(slot.data(), parsed));
  EXPECT_EQ(parsed.name, "data.zip");
  EXPECT_EQ(parsed.size, 20u);
}

TEST(PackageSlot, WriterFillsExactlyUpTo63Characters) {
  unsigned char slot[kSlotSize];
  // The text may take 63 characters; the NUL takes the 64th byte.
  PackageSlot fits{std::string(58, 'n'), 1, 22};
  // 58 letters and ",1,22" make 63 characters. With 59 letters the same numbers make 64 and are
  // refused, while ",1,2" is one shorter and fits again.
  ASSERT_TRUE(formatSlot(fits, slot));
  EXPECT_EQ(slot[63], 0);
  PackageSlot parsed;
  ASSERT_TRUE(parseSlot(slot, parsed));
  EXPECT_EQ(parsed.name, fits.name);
  PackageSlot tooLong{std::string(59, 'n'), 1, 22};
  EXPECT_FALSE(formatSlot(tooLong, slot));
  EXPECT_TRUE(formatSlot({std::string(59, 'n'), 1, 2}, slot));
  EXPECT_FALSE(formatSlot({"n", 1, 2222222222u}, slot));  // read back as signed 32-bit
}

TEST(PackageSlot, WriterRefusesNamesTheReaderCannotSplit) {
  unsigned char slot[kSlotSize];
  // A comma would shift the offset and size by one field, and a NUL would end the text inside the
  // name. The empty name is refused here although the reader accepts one.
  for (const std::string& name : {std::string(""), std::string("a,b"), std::string("a\nb"),
                                  std::string("a\0b", 3)})
    EXPECT_FALSE(formatSlot({name, 0, 0}, slot)) << name;
}

TEST(PackageSlot, WriterZeroesThePadding) {
  unsigned char slot[kSlotSize];
  // Filled with non-zero bytes first, so zeros after the text can only come from the writer.
  std::memset(slot, 0xAB, sizeof slot);
  ASSERT_TRUE(formatSlot({"a", 1, 2}, slot));
  EXPECT_EQ(std::memcmp(slot, "a,1,2", 5), 0);
  for (std::size_t i = 5; i < kSlotSize; ++i) EXPECT_EQ(slot[i], 0) << i;
}

// Finds everything from the end of the file, as a reader has to: the trailer is the last 22 bytes,
// and slot i lies at the directory offset plus i times 64. The file must be at least one trailer
// long.
std::vector<PackageSlot> readBack(const std::vector<unsigned char>& file) {
  PackageTrailer trailer;
  EXPECT_TRUE(parseTrailer(&file[file.size() - kTrailerSize], trailer));
  std::vector<PackageSlot> slots;
  for (uint32_t i = 0; i < trailer.entryCount; ++i) {
    PackageSlot slot;
    EXPECT_TRUE(parseSlot(&file[trailer.directoryOffset + i * kSlotSize], slot));
    slots.push_back(slot);
  }
  return slots;
}

// The image ends at 5, so the entries start at 5 and at 5 + 11 = 16, and the data ends at 16 + 3 =
// 19. The empty entry takes no bytes and therefore shares offset 19 with the directory.
TEST(PackageWriter, LaysEntriesOutAfterTheImage) {
  std::vector<unsigned char> file = {'M', 'Z', 1, 2, 3};
  const unsigned char info[] = "VOXASETUP,P";
  const unsigned char zip[] = {9, 8, 7};
  std::string error;
  ASSERT_TRUE(appendPackage(file, {{"instinfo.txt", info, 11}, {"filelist.zip", zip, 3}, {"empty", nullptr, 0}},
                            error))
      << error;
  ASSERT_EQ(file.size(), 5u + 11 + 3 + 3 * kSlotSize + kTrailerSize);
  const std::vector<PackageSlot> slots = readBack(file);
  ASSERT_EQ(slots.size(), 3u);
  EXPECT_EQ(slots[0].offset, 5u);  // slot 0 starts at the image size
  EXPECT_EQ(slots[1].offset, 16u);
  EXPECT_EQ(slots[2].offset, 19u);
  EXPECT_EQ(slots[2].size, 0u);
  EXPECT_EQ(std::memcmp(&file[slots[0].offset], info, 11), 0);
  EXPECT_EQ(std::memcmp(&file[slots[1].offset], zip, 3), 0);
  PackageTrailer trailer;
  parseTrailer(&file[file.size() - kTrailerSize], trailer);
  EXPECT_EQ(trailer.directoryOffset, 19u);
}

TEST(PackageWriter, StreamAndMemoryGiveTheSameBytes) {
  const std::vector<unsigned char> image = {'M', 'Z'};
  const unsigned char a[] = {1, 2, 3, 4};
  const std::vector<PackageItem> items = {{"a", a, 4}, {"b", a, 2}};
  std::vector<unsigned char> memory = image;
  std::string error;
  ASSERT_TRUE(appendPackage(memory, items, error));
  std::ostringstream stream;
  stream.write("MZ", 2);
  // The stream writer is told the image size rather than measuring it, and every stored offset
  // builds on that number.
  ASSERT_TRUE(writePackage(stream, image.size(), items, error));
  const std::string streamed = stream.str();
  EXPECT_EQ(std::vector<unsigned char>(streamed.begin(), streamed.end()), memory);
}

// The bad name comes second, so a writer that appended entries before checking all names would
// leave a longer file behind.
TEST(PackageWriter, RefusesABadNameAndLeavesTheImageAlone) {
  std::vector<unsigned char> file = {'M', 'Z'};
  std::string error;
  EXPECT_FALSE(appendPackage(file, {{"ok", nullptr, 0}, {std::string(70, 'x'), nullptr, 0}}, error));
  EXPECT_NE(error.find(std::string(70, 'x')), std::string::npos);
  EXPECT_EQ(file.size(), 2u);
}

TEST(PackageWriter, RefusesPackagesOf2GiBOrMore) {
  std::vector<unsigned char> tail;
  std::string error;
  // The data pointer is null although the size is huge: building the tail may use an entry's size
  // but must not touch its bytes.
  PackageItem huge{"big.zip", nullptr, 0x7FFFFFFF - 100};
  EXPECT_FALSE(buildPackageTail(1000, {huge}, tail, error));
  EXPECT_NE(error.find("at most"), std::string::npos);
  // The image is 100 - 64 - 22 = 14 bytes here, so image, entry, slot and trailer add up to
  // exactly 0x7FFFFFFF, the largest size accepted. The call above exceeds it by far.
  EXPECT_TRUE(buildPackageTail(100 - kSlotSize - kTrailerSize, {huge}, tail, error)) << error;
}
}  // namespace
