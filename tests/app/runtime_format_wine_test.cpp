// The stub's snprintf under Wine: the system's formatter behind the C99 contract,
// for the conversions the stub's code and message catalogue use.
#include <cstdio>
#include <cstring>
#include <string>

#include <gtest/gtest.h>

namespace {

struct Truncation {
  std::size_t capacity;
  const char* shown;
};

TEST(StubFormat, ConversionsTheStubUsesFormatAsInC) {
  char text[64];
  std::snprintf(text, sizeof text, "- %d", -20);
  EXPECT_STREQ(text, "- -20");
  std::snprintf(text, sizeof text, "- %u", 4294967295u);
  EXPECT_STREQ(text, "- 4294967295");
  std::snprintf(text, sizeof text, "%u,%8.8x,%8.8x\n", 7u, 0xABCu, 0xDEADBEEFu);
  EXPECT_STREQ(text, "7,00000abc,deadbeef\n");
  std::snprintf(text, sizeof text, "%s%u.%u M", "-", 12u, 5u);
  EXPECT_STREQ(text, "-12.5 M");
  std::snprintf(text, sizeof text, "%8u/%u Kb", 12u, 3456u);
  EXPECT_STREQ(text, "      12/3456 Kb");
  std::snprintf(text, sizeof text, "\"%s\" /uninstall=%u,%s", "C:\\a b\\voxasetup.exe", 2u, "C:\\a b");
  EXPECT_STREQ(text, "\"C:\\a b\\voxasetup.exe\" /uninstall=2,C:\\a b");
}

TEST(StubFormat, TextIsAlwaysEndedInsideTheBufferAndTheFullLengthReturned) {
  // "0123456789" is 10 characters: room for all, exactly all, one short, and far too little.
  const Truncation cases[] = {{16, "0123456789"}, {11, "0123456789"}, {10, "012345678"}, {4, "012"}, {1, ""}};
  for (const Truncation& c : cases) {
    char text[17];  // one guard character past the largest capacity
    std::memset(text, 'x', sizeof text);
    const int length = std::snprintf(text, c.capacity, "%s%d", "01234", 56789);
    EXPECT_EQ(length, 10) << "capacity " << c.capacity;
    EXPECT_STREQ(text, c.shown) << "capacity " << c.capacity;
    EXPECT_EQ(text[c.capacity], 'x') << "capacity " << c.capacity << ": written past the buffer";
  }
}

TEST(StubFormat, AnEmptyBufferOnlyMeasures) {
  EXPECT_EQ(std::snprintf(nullptr, 0, "%s-%u", "abc", 1234u), 8);
  const std::string long_text(5000, 'a');
  EXPECT_EQ(std::snprintf(nullptr, 0, "%s!", long_text.c_str()), 5001);
}

}  // namespace
