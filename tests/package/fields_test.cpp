/*
 * Pins down how comma-separated text is cut into fields and how numbers are read from them. The
 * same rules are reached in several ways: by index through field, by a moving cursor through
 * nextField, and in place through decimalField and FieldReader. The last test holds the in-place
 * readers to the result of copying a field and converting the copy. Absence is reported through a
 * caller-owned flag, which has to be reset between independent checks.
 */
#include <gtest/gtest.h>

#include "fields.h"

namespace {
// A text and field index with the expected result; missing tells an absent field from one that is
// present but empty.
struct FieldCase {
  const char* text;
  unsigned index;
  const char* expected;
  bool missing;
};

class FieldByNumber : public testing::TestWithParam<FieldCase> {};

// A field counts only if a comma or line feed ends it: "a,b,c" has no field 2, while "a,b,c\n" has
// "c". In "a,,c,\n" field 3 is empty but present, because the line feed closes it, and field 4 is
// missing. Blanks are kept.
TEST_P(FieldByNumber, ReturnsTheFieldOrSetsTheFlag) {
  const FieldCase& c = GetParam();
  int missing = 0;
  EXPECT_EQ(field(c.text, c.index, missing), c.expected);
  EXPECT_EQ(missing != 0, c.missing);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FieldByNumber,
    testing::Values(FieldCase{"a,b,c\n", 0, "a", false}, FieldCase{"a,b,c\n", 1, "b", false},
                    FieldCase{"a,b,c\n", 2, "c", false}, FieldCase{"a,b,c\n", 3, "", true},
                    FieldCase{"a,b,c", 1, "b", false}, FieldCase{"a,b,c", 2, "", true},
                    FieldCase{"a,,c,\n", 1, "", false}, FieldCase{"a,,c,\n", 2, "c", false},
                    FieldCase{"a,,c,\n", 3, "", false}, FieldCase{"a,,c,\n", 4, "", true},
                    FieldCase{"", 0, "", true}, FieldCase{"\n", 0, "", false},
                    // A comma is searched before a line feed, however far away.
                    FieldCase{"a\nb,c\n", 0, "a\nb", false},
                    FieldCase{" x , y ,\n", 1, " y ", false}));

// The flag is set on a missing field and never cleared on success, so a caller can read several
// fields and test it once at the end.
TEST(FieldSplitter, MissingFlagIsSticky) {
  int missing = 0;
  field("a,b\n", 5, missing);
  EXPECT_EQ(field("a,b\n", 0, missing), "a");
  EXPECT_EQ(missing, 1);
}

TEST(FieldSplitter, TextStopsAtItsFirstNul) {
  int missing = 0;
  // The explicit length 8 keeps the NUL and what follows in the string. Splitting sees only "a,b",
  // where "b" has no terminator and is therefore missing.
  const std::string text("a,b\0,c,\n", 8);
  EXPECT_EQ(field(text, 0, missing), "a");
  EXPECT_FALSE(missing);
  EXPECT_EQ(field(text, 1, missing), "");
  EXPECT_TRUE(missing);
}

TEST(FieldSplitter, ReadsOnlyTheFirst8191Characters) {
  // The comma at position 8191 lies beyond the scratch copy.
  std::string text(8191, 'x');
  text += ",y\n";
  int missing = 0;
  EXPECT_EQ(field(text, 0, missing), "");
  EXPECT_TRUE(missing);
  // Position 8190 is the last one the scratch copy holds, so a comma there still ends the field,
  // leaving 8190 characters.
  text[8190] = ',';
  missing = 0;
  EXPECT_EQ(field(text, 0, missing), std::string(8190, 'x'));
  EXPECT_FALSE(missing);
}

TEST(FieldSplitter, NextFieldWalksARangeAndStopsAtItsEnd) {
  const char bytes[] = {'a', ',', 'b', '\n', 'c', ',', 'd'};
  const char* cursor = bytes;
  const char* end = bytes + 6;  // "d" lies outside the range
  int missing = 0;
  EXPECT_EQ(nextField(cursor, end, missing), "a");
  // The comma at index 5 is preferred to the nearer line feed at index 3, so the line feed becomes
  // part of the field. The cursor then stands behind the comma, exactly at the end.
  EXPECT_EQ(nextField(cursor, end, missing), "b\nc");
  EXPECT_FALSE(missing);
  EXPECT_EQ(cursor, end);
  EXPECT_EQ(nextField(cursor, end, missing), "");
  EXPECT_TRUE(missing);
  EXPECT_EQ(cursor, end);
}

TEST(FieldSplitter, NextFieldFallsBackToTheLineFeed) {
  const char text[] = "x\ny";
  const char* cursor = text;
  int missing = 0;
  EXPECT_EQ(nextField(cursor, text + 3, missing), "x");
  EXPECT_EQ(cursor, text + 2);
  // "y" has neither comma nor line feed after it. It is reported missing and the cursor stays in
  // front of it, so a failed call consumes nothing.
  EXPECT_EQ(nextField(cursor, text + 3, missing), "");
  EXPECT_TRUE(missing);
  EXPECT_EQ(cursor, text + 2);
}

// Leading blanks and one sign are accepted, and reading stops at the first non-digit. A sign must
// touch its digits, so "- 5" gives 0. Values outside 32 bits are clamped: 2147483648 becomes
// 2147483647.
TEST(NumberReading, DecimalIsLenient) {
  const std::pair<const char*, int32_t> cases[] = {
      {"42", 42},          {"  -17", -17},        {"+8", 8},           {"12abc", 12},
      {"abc", 0},          {"", 0},               {"- 5", 0},          {"\t 7\n", 7},
      {"2147483647", 2147483647}, {"2147483648", 2147483647}, {"-2147483648", INT32_MIN},
      {"-99999999999", INT32_MIN}, {"999999999999999999999999", 2147483647}};
  for (const auto& c : cases) EXPECT_EQ(readDecimal(c.first), c.second) << '"' << c.first << '"';
}

// The 0x prefix is optional, and "0x" without digits gives 0. Values above 32 bits are clamped and
// do not wrap: "100000000" gives 0xFFFFFFFF, not 0.
TEST(NumberReading, HexIsUnsigned32Bit) {
  const std::pair<const char*, uint32_t> cases[] = {
      {"5a3c1e20", 0x5a3c1e20u}, {"FFFFFFFF", 0xFFFFFFFFu}, {"01d74b10", 0x01d74b10u},
      {"0x1F", 0x1Fu},           {" 1fz", 0x1Fu},            {"", 0},
      {"xyz", 0},                {"0x", 0},                  {"100000000", 0xFFFFFFFFu}};
  for (const auto& c : cases) EXPECT_EQ(readHex(c.first), c.second) << '"' << c.first << '"';
}

// A number read in place reads what the field's copy reads, and is missing
// where the field is: blanks and line feeds inside a field, signs, digits
// running up to a comma, a NUL or the 8191st character, a last field without
// its line feed. A reader gives them all one after another, or every other one.
TEST(NumberReading, InPlaceAsFromTheFieldsCopy) {
  // After 8185 blanks only the digits 123456 fit below the 8191-character limit. An in-place
  // reader must not return that partial number, since the field's comma is out of reach.
  const std::string longText = std::string(8185, ' ') + "123456789,\n";
  const std::string withNul = std::string("7,1\0") + "2,3\n";
  const std::string texts[] = {"42,-17,+8,12abc,abc,,- 5\n", " \n5,\t6\n", "1,2", "0x1F, 1fz,ffffffff,100000000,\n",
                               "\n", "", ",\n", "5a3c1e20,01d74b10,\n", "9\n\n,3\n", longText, withNul};
  for (const std::string& text : texts) {
    // The first reader is asked three times for the same index and must not move on in between;
    // the second skips odd indexes and must still land on the right field.
    FieldReader reader(text), everyOther(text);
    // Nine indexes run past the last field of these texts, so the missing case is compared as
    // well.
    for (unsigned index = 0; index < 9; ++index) {
      int fromCopy = 0;
      const std::string copy = field(text, index, fromCopy);
      int inPlace = 0;
      EXPECT_EQ(decimalField(text, index, inPlace), readDecimal(copy)) << '"' << text << "\" " << index;
      EXPECT_EQ(inPlace, fromCopy) << '"' << text << "\" " << index;
      int read = 0;
      EXPECT_EQ(reader.text(index, read), copy) << '"' << text << "\" " << index;
      EXPECT_EQ(reader.decimal(index, read), readDecimal(copy)) << '"' << text << "\" " << index;
      EXPECT_EQ(reader.hex(index, read), readHex(copy)) << '"' << text << "\" " << index;
      EXPECT_EQ(read, fromCopy) << '"' << text << "\" " << index;
      if (index % 2) continue;
      read = 0;
      EXPECT_EQ(everyOther.text(index, read), copy) << '"' << text << "\" " << index;
      EXPECT_EQ(read, fromCopy) << '"' << text << "\" " << index;
    }
  }
  int missing = 0;
  EXPECT_EQ(decimalField(longText, 0, missing), 0);  // its comma lies past the cut
  EXPECT_EQ(missing, 1);
}
}  // namespace
