// The portable reader: archives made by Info-ZIP, Python's zipfile and libzip
// against what Python reads from them, ZIP64 and comments, and a table of
// corrupted archives that must each fail with their own code.
#include "zip_reader.h"

#include <gtest/gtest.h>

#include "item_names.h"
#include "samples.h"
#include "corrupted_archives.h"
#include "zip_builder.h"

namespace {
// Runs the ZIP reader over three sorts of archive: samples on disk, archives put together by
// buildZip, and the table of corrupted ones. OpenedZip holds the bytes, their MemorySource and the
// ZipArchive in one object and opens it on construction, so a test looks at result before it reads
// items. Item data comes back through StringSink and is compared with what went in. openItem is
// held against open on the same bytes. The last two tests call the name functions directly, with
// no archive.
class StringSink : public ZipSink {
 public:
  // Appends without clearing, so a sink used for two items holds both; tests that compare data
  // take a new sink per item.
  bool write(const void* data, std::size_t length) override {
    m_strData.append(static_cast<const char*>(data), length);
    return true;
  }
  std::string m_strData;
};

// bytes must stay declared before source: members are initialised in declaration order, and source
// is given bytes.data(). With the two swapped, source would take the pointer of a string not yet
// constructed.
struct OpenedZip {
  std::string bytes;
  MemorySource source{nullptr, 0};
  ZipArchive zip;
  int result = 0;
  explicit OpenedZip(std::string data) : bytes(std::move(data)), source(bytes.data(), bytes.size()) {
    result = zip.open(source);
  }
};

// Each line has its own number and the same 26 characters behind it, so the text compresses well
// though no two lines are equal. text(2000) is 70890 bytes, more than a 16-bit length can hold;
// text(0) is empty.
std::string text(std::size_t lines) {
  std::string s;
  for (std::size_t i = 0; i < lines; ++i) s += "line " + std::to_string(i) + " of some compressible text\n";
  return s;
}

std::string noise(std::size_t size) {
  std::string s(size, '\0');
  std::uint32_t x = 12345;
  // A linear congruential generator modulo 2^32, of which only the top byte is used because the
  // low bits repeat after few steps. The seed is fixed, so each run gets the same bytes: 12345
  // steps to 0xD3DC167E, and the first byte is 0xD3.
  for (char& c : s) c = static_cast<char>((x = x * 1103515245u + 12345u) >> 24);
  return s;
}
}  // namespace

TEST(ZipReaderOnToolArchives, ItemsAndDataMatchWhatPythonReads) {
  const std::vector<std::string> archives = sampleArchives();
  // Without this, a missing sample directory could give an empty list and a loop that checks
  // nothing, and the test would pass.
  ASSERT_EQ(archives.size(), 7u) << "fixture archives missing; VOXA_ARCHIVE_SAMPLES=" << samplePath("");
  for (const std::string& archive : archives) {
    SCOPED_TRACE(archive);
    std::string bytes;
    ASSERT_TRUE(readWholeFile(samplePath(archive + ".zip"), bytes));
    OpenedZip opened(bytes);
    ASSERT_EQ(opened.result, kUnzipOk);
    const std::vector<SampleItem> expected = loadManifest(archive);
    ASSERT_EQ(opened.zip.items().size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
      const ZipEntry& entry = opened.zip.items()[i];
      SCOPED_TRACE(expected[i].name);
      EXPECT_EQ(entry.name, expected[i].name);
      EXPECT_EQ(entry.size, expected[i].size);
      EXPECT_EQ(entry.crc, expected[i].crc);
      EXPECT_EQ(entry.dosDate, expected[i].dosDate);
      EXPECT_EQ(entry.dosTime, expected[i].dosTime);
      EXPECT_EQ(entry.isDirectory(), expected[i].directory);
      EXPECT_EQ((entry.fileAttributes() & kAttributeReadOnly) != 0, expected[i].readOnly);
      EXPECT_EQ((entry.fileAttributes() & kAttributeHidden) != 0, expected[i].hidden);
      StringSink sink;
      ASSERT_EQ(opened.zip.readItem(i, sink), kUnzipOk);
      std::string source;
      // Items whose manifest entry names no source file are held only to their length, below.
      if (!expected[i].source.empty()) {
        ASSERT_TRUE(readWholeFile(samplePath("src/" + expected[i].source), source));
        EXPECT_TRUE(sink.m_strData == source) << "data differs from " << expected[i].source;
      }
      EXPECT_EQ(sink.m_strData.size(), expected[i].size);
    }
  }
}

TEST(ZipReaderOnToolArchives, ChangedByteFailsTheCrc) {
  std::string bytes;
  ASSERT_TRUE(readWholeFile(samplePath("crc-broken.zip"), bytes));
  OpenedZip opened(bytes);
  ASSERT_EQ(opened.result, kUnzipOk);
  StringSink sink;
  // Opening succeeded, so the damage shows only when the data is read, and it does not spoil the
  // next item.
  EXPECT_EQ(opened.zip.readItem(0, sink), kUnzipCrcMismatch);
  EXPECT_EQ(opened.zip.readItem(1, sink), kUnzipOk);
}

// One item is deflated and one stored. The second lies behind the first, so an offset lost from
// its ZIP64 field would send the read to the wrong header.
TEST(ZipReaderFormats, Zip64RecordsAndExtraFields) {
  std::vector<BuildItem> items(2);
  items[0].name = "big/one.txt";
  items[0].data = text(2000);
  items[0].zip64 = true;
  items[1].name = "two.bin";
  items[1].data = noise(5000);
  items[1].method = 0;
  items[1].zip64 = true;
  BuildOptions options;
  options.zip64End = true;
  OpenedZip opened(buildZip(items, options));
  ASSERT_EQ(opened.result, kUnzipOk);
  ASSERT_EQ(opened.zip.items().size(), 2u);
  for (std::size_t i = 0; i < 2; ++i) {
    EXPECT_EQ(opened.zip.items()[i].name, items[i].name);
    EXPECT_EQ(opened.zip.items()[i].size, items[i].data.size());
    StringSink sink;
    ASSERT_EQ(opened.zip.readItem(i, sink), kUnzipOk);
    EXPECT_TRUE(sink.m_strData == items[i].data);
  }
}

TEST(ZipReaderFormats, OneItemOpenedAloneIsThatItemOfTheWholeDirectory) {
  // More items than the classic end record counts, so the ZIP64 end record holds the count.
  std::vector<BuildItem> items(70000);
  for (std::size_t i = 0; i < items.size(); ++i) {
    // Name lengths vary, so the central directory's records do too and an item's place cannot be
    // had by multiplying. Item 12345 is "d4/nnnnnnnn12345.txt": 12345 % 7 is 4 and 12345 % 13 is
    // 8.
    items[i].name = "d" + std::to_string(i % 7) + "/" + std::string(i % 13, 'n') + std::to_string(i) + ".txt";
    items[i].method = 0;
  }
  items[1].data = text(40);
  items[1].method = 8;
  items[2].zip64 = true;
  items[2].data = noise(300);
  BuildOptions options;
  options.zip64End = true;
  const std::string bytes = buildZip(items, options);
  OpenedZip whole(bytes);
  ASSERT_EQ(whole.result, kUnzipOk);
  ASSERT_EQ(whole.zip.items().size(), items.size());
  for (std::size_t i : {std::size_t{0}, std::size_t{1}, std::size_t{2}, std::size_t{12345}, items.size() - 1}) {
    SCOPED_TRACE(i);
    MemorySource source(bytes.data(), bytes.size());
    ZipArchive one;
    ASSERT_EQ(one.openItem(source, i), kUnzipOk);
    ASSERT_EQ(one.items().size(), 1u);
    EXPECT_EQ(one.items()[0].name, whole.zip.items()[i].name);
    EXPECT_EQ(one.items()[0].localHeaderOffset, whole.zip.items()[i].localHeaderOffset);
    StringSink sink;
    // An item opened alone has index 0, whatever its number in the directory.
    ASSERT_EQ(one.readItem(0, sink), kUnzipOk);
    EXPECT_TRUE(sink.m_strData == items[i].data);
  }
  MemorySource source(bytes.data(), bytes.size());
  ZipArchive beyond;
  EXPECT_EQ(beyond.openItem(source, items.size()), kUnzipNoSuchItem);
}

TEST(ZipReaderCorrupted, BrokenHeaderBeforeTheOneItemIsFound) {
  std::vector<BuildItem> items(3);
  for (std::size_t i = 0; i < items.size(); ++i) items[i].name = "item" + std::to_string(i);
  std::string bytes = buildZip(items);
  // The data is empty and the names hold no signature, so the second match is the second item's
  // central header. If the first search found nothing, npos + 1 wraps to 0 and the second finds
  // nothing either, which the next line catches.
  const std::size_t second = bytes.find("PK\x01\x02", bytes.find("PK\x01\x02") + 1);
  ASSERT_NE(second, std::string::npos);
  bytes[second + 2] = 'X';
  MemorySource source(bytes.data(), bytes.size());
  ZipArchive zip;
  // Item 2's own header is whole; the broken one belongs to item 1, which openItem has to pass on
  // its way.
  EXPECT_EQ(zip.openItem(source, 2), kUnzipBadCentralDirectory);
  EXPECT_EQ(zip.open(source), kUnzipBadCentralDirectory);
}

TEST(ZipReaderFormats, EndRecordFoundBehindACommentHoldingAFakeOne) {
  std::vector<BuildItem> items(1);
  items[0].name = "a.txt";
  items[0].data = text(10);
  // A search from the end of the file meets the fake first. It gives its own comment length as 0
  // although 13 bytes follow it, while the true record's 40 reaches exactly to the end. The length
  // is passed explicitly because the text holds zero bytes.
  BuildOptions options;
  // A fake end record inside the comment, claiming 9 items at offset 0.
  options.comment = std::string("note PK\x05\x06\0\0\0\0\x09\0\x09\0\0\0\0\0\0\0\0\0\0\0 trailing words", 40);
  OpenedZip opened(buildZip(items, options));
  ASSERT_EQ(opened.result, kUnzipOk);
  ASSERT_EQ(opened.zip.items().size(), 1u);
  StringSink sink;
  EXPECT_EQ(opened.zip.readItem(0, sink), kUnzipOk);
  EXPECT_TRUE(sink.m_strData == items[0].data);
}

TEST(ZipReaderFormats, DataDescriptorsAndEmptyItems) {
  std::vector<BuildItem> items(3);
  items[0].name = "streamed.txt";
  items[0].data = text(300);
  items[0].dataDescriptor = true;
  items[1].name = "empty.txt";
  items[1].method = 0;
  items[2].name = "empty-deflated.txt";
  OpenedZip opened(buildZip(items));
  ASSERT_EQ(opened.result, kUnzipOk);
  for (std::size_t i = 0; i < items.size(); ++i) {
    StringSink sink;
    EXPECT_EQ(opened.zip.readItem(i, sink), kUnzipOk) << items[i].name;
    EXPECT_TRUE(sink.m_strData == items[i].data) << items[i].name;
  }
}

TEST(ZipReaderFormats, AttributesByHostSystem) {
  struct Case {
    std::uint16_t madeBy;
    std::uint32_t external;
    std::uint32_t attributes;
    bool directory;
  };
  // The high byte of madeBy is the host system. 0x21 is 0x01 for read-only plus 0x20 for archive,
  // and only the first may show in the result. 0100644 lets the owner write, so that entry is not
  // read-only even with 0x01 set.
  const Case cases[] = {
      {0 << 8 | 20, 0x21, kAttributeReadOnly, false},                     // MS-DOS, read-only + archive
      {10 << 8 | 20, 0x27, kAttributeReadOnly | kAttributeHidden | kAttributeSystem, false},  // NTFS
      {0 << 8 | 20, 0x10, 0, true},                                        // DOS directory
      {3 << 8 | 30, 0100444u << 16, kAttributeReadOnly, false},            // Unix r--r--r--
      {3 << 8 | 30, 0100644u << 16 | 0x01, 0, false},                      // the mode wins over the low byte
      {3 << 8 | 30, 0x01, kAttributeReadOnly, false},                      // no mode: the low byte
      {3 << 8 | 30, 040755u << 16, 0, true},                               // Unix directory
      {19 << 8 | 30, 0100400u << 16, kAttributeReadOnly, false},           // OS X
      {7 << 8 | 20, 0x27, 0, false},                                       // Macintosh: nothing known
  };
  for (const Case& c : cases) {
    ZipEntry entry;
    entry.name = "x";
    entry.versionMadeBy = c.madeBy;
    entry.externalAttributes = c.external;
    EXPECT_EQ(entry.fileAttributes(), c.attributes) << std::hex << c.madeBy << " " << c.external;
    EXPECT_EQ(entry.isDirectory(), c.directory) << std::hex << c.madeBy << " " << c.external;
    entry.size = 1;
    EXPECT_FALSE(entry.isDirectory()) << "an item with data is a file";
  }
}

TEST(ZipReaderCorrupted, EveryCaseFailsWithItsCode) {
  for (const CorruptedCase& c : corruptedCases()) {
    SCOPED_TRACE(c.what);
    OpenedZip opened(c.zip);
    ASSERT_EQ(opened.result, c.openResult);
    // A case that fails on opening must leave no items, and its readResult is not looked at.
    // Otherwise the fault has to show in item 0, the one read here.
    if (c.openResult != kUnzipOk) {
      EXPECT_TRUE(opened.zip.items().empty());
      continue;
    }
    StringSink sink;
    EXPECT_EQ(opened.zip.readItem(0, sink), c.readResult);
    EXPECT_LE(sink.m_strData.size(), opened.zip.items()[0].size) << "wrote beyond the declared size";
  }
}

TEST(ZipReaderCorrupted, ItemNumberBeyondTheLast) {
  std::vector<BuildItem> items(1);
  items[0].name = "a";
  OpenedZip opened(buildZip(items));
  StringSink sink;
  EXPECT_EQ(opened.zip.readItem(1, sink), kUnzipNoSuchItem);
}

TEST(ItemNames, BareNamesAndUnsafeNames) {
  EXPECT_EQ(bareName("pkg/sub/a.dll"), "a.dll");
  EXPECT_EQ(bareName("pkg\\a.dll"), "a.dll");
  EXPECT_EQ(bareName("a.dll"), "a.dll");
  EXPECT_EQ(bareName("dir/"), "");
  for (const char* safe : {"a.txt", "pkg/sub/a.dll", "x/.hidden", "a..b.txt", "..a", "dir/sub/"})
    EXPECT_TRUE(isSafeItemName(safe, std::string(safe).back() == '/')) << safe;
  // "dir/" is refused here because it is asked about as a file. Device names count in any case and
  // with an extension, while COM10 below is no device.
  for (const char* unsafe : {"../evil.txt", "a/../../evil.txt", "..\\evil.txt", "a\\..\\..\\evil.txt", "/etc/evil",
                             "\\evil.txt", "C:/evil.txt", "C:evil.txt", "file.txt:stream", "sub/..", "..", ".", "a/.",
                             "dir/", "", "CON", "nul.txt", "sub/Com1.log", "LPT9", "trailing.", "trailing ",
                             "what?.txt", "a*b", "pipe|name", "tab\tname"})
    EXPECT_FALSE(isSafeItemName(unsafe, false)) << unsafe;
  EXPECT_FALSE(isSafeItemName("../up/", true));
  EXPECT_FALSE(isSafeItemName("/abs/", true));
  EXPECT_TRUE(isSafeItemName("COM10.txt", false));
}

TEST(ItemNames, FileSpecificationsAndWildcards) {
  EXPECT_EQ(splitFilespec("filelist.txt unicows.dll"), (std::vector<std::string>{"filelist.txt", "unicows.dll"}));
  EXPECT_EQ(splitFilespec("  a  \"b c.txt\" d "), (std::vector<std::string>{"a", "b c.txt", "d"}));
  EXPECT_TRUE(splitFilespec("   ").empty());
  struct Case {
    const char* pattern;
    const char* name;
    bool match;
  };
  // A pattern without a slash also matches the last part of a path, in any case: "FILELIST.TXT"
  // finds "sub/filelist.txt". The long run of a's never matches, which costs a matcher that
  // retries every position of each star a great deal of time.
  const Case cases[] = {
      {"*.*", "README", true},        {"*.*", "dir/", true},          {"*", "a/b/c", true},
      {"filelist.txt", "filelist.txt", true}, {"FILELIST.TXT", "sub/filelist.txt", true},
      {"filelist.txt", "filelist.txt.bak", false}, {"*.dll", "bin/a.dll", true}, {"*.dll", "a.dllx", false},
      {"a?c", "abc", true},           {"a?c", "ac", false},           {"sub/*.txt", "sub/x.txt", true},
      {"sub/*.txt", "other/x.txt", false}, {"*a*a*a*a*b", "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa", false},
      {"*a", "*xa", true},            {"a*", "a*", true},
  };
  for (const Case& c : cases) EXPECT_EQ(patternMatchesItem(c.pattern, c.name), c.match) << c.pattern << " " << c.name;
}
