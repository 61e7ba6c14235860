// The reader natively: one open serves the count, the list and the extraction of
// many items; its reused buffers and inflate state carry nothing of one item into
// the next, whatever the method or the way the item before ended; and its codes
// are those of the operations that open the archive for every call.
#include "archive_reader.h"

#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>

#include "corrupted_archives.h"
#include "samples.h"
#include "zip_builder.h"

namespace fs = std::filesystem;

namespace {
class ArchiveReaderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "voxa-reader-test-XXXXXX").string();
    ASSERT_NE(mkdtemp(&pattern[0]), nullptr);
    m_root = pattern;
    m_out = (m_root / "out").string();
  }
  void TearDown() override { fs::remove_all(m_root); }

  std::string write(const std::string& zip) {
    const std::string file = (m_root / "archive.zip").string();
    std::ofstream(file, std::ios::binary) << zip;
    return file;
  }

  std::string contents(const std::string& name) const {
    std::string data;
    EXPECT_TRUE(readWholeFile(m_out + "/" + name, data)) << name;
    return data;
  }

  std::set<std::string> placed() const {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(m_out)) names.insert(entry.path().filename().string());
    return names;
  }

  fs::path m_root;
  std::string m_out;
};

std::string text(const char* word, int lines) {
  std::string data;
  for (int i = 0; i < lines; ++i) data += std::string(word) + " line " + std::to_string(i) + "\n";
  return data;
}

std::string noise(std::size_t size, unsigned seed) {
  std::string data(size, '\0');
  for (char& c : data) c = static_cast<char>((seed = seed * 1103515245u + 12345u) >> 16);
  return data;
}

BuildItem item(const char* name, std::string data, std::uint16_t method) {
  BuildItem built;
  built.name = name;
  built.data = std::move(data);
  built.method = method;
  return built;
}

constexpr std::uint64_t kAnySize = ~std::uint64_t(0);
}  // namespace

// Good items between damaged ones of either method: a damaged item ends with the
// code the per-call operation gives, leaves nothing, and the next item, stored or
// deflated, larger or smaller, comes out whole; from a file and from memory alike.
TEST_F(ArchiveReaderTest, OneOpenServesManyItemsAndDamageStaysWithItsItem) {
  std::vector<BuildItem> items = {
      item("pkg/big.txt", text("big", 20000), 8),
      item("pkg/short.txt", text("short", 3000), 8),
      item("pkg/plain.bin", noise(70000, 7), 0),
      item("pkg/crc.txt", text("crc", 500), 8),
      item("pkg/cut.txt", text("cut", 2000), 8),
      item("pkg/stored-crc.bin", noise(5000, 9), 0),
      item("pkg/after.txt", text("after", 300), 8),
      item("pkg/dir/", "", 0),
  };
  items[1].claimedSize = 10;  // read first, it stops with most of its input unread
  items[3].claimedCrc = 0x12345678;
  items[4].claimedCompressedSize = 40;
  items[5].claimedCrc = 0x12345678;
  const std::string zip = buildZip(items);

  for (const bool inMemory : {false, true}) {
    SCOPED_TRACE(inMemory ? "in memory" : "from a file");
    fs::remove_all(m_out);
    ArchiveReader reader;
    if (inMemory) {
      ASSERT_EQ(reader.open(zip.data(), zip.size()), kUnzipOk);
    } else {
      // The file is gone once open: everything below comes from the one open.
      const ArchiveLocation location{write(zip)};
      ASSERT_EQ(reader.open(location), kUnzipOk);
      ASSERT_EQ(unlink(location.path.c_str()), 0);
    }
    ASSERT_EQ(reader.itemCount(), items.size());
    for (unsigned i = 0; i < items.size(); ++i) {
      UnzipItem info;
      ASSERT_EQ(reader.itemInformation(i, info), kUnzipOk);
      EXPECT_EQ(info.name, items[i].name);
      EXPECT_EQ(info.method, items[i].method);
      EXPECT_EQ(info.directory, i == 7);
    }
    UnzipItem info;
    EXPECT_EQ(reader.itemInformation(8, info), kUnzipNoSuchItem);

    const struct {
      unsigned index;
      const char* name;
      UnzipError result;
    } steps[] = {
        {1, "short.txt", kUnzipSizeMismatch}, {6, "after.txt", kUnzipOk},       {0, "big.txt", kUnzipOk},
        {4, "cut.txt", kUnzipInflateError}, {0, "big-again.txt", kUnzipOk},     {3, "crc.txt", kUnzipCrcMismatch},
        {2, "plain.bin", kUnzipOk},       {5, "stored.bin", kUnzipCrcMismatch}, {7, "ignored", kUnzipOk},
        {8, "beyond", kUnzipNoSuchItem},
    };
    for (const auto& step : steps) {
      SCOPED_TRACE(step.name);
      EXPECT_EQ(reader.extractAs(step.index, m_out, step.name, kAnySize), step.result);
    }
    EXPECT_EQ(placed(), (std::set<std::string>{"big.txt", "plain.bin", "after.txt", "big-again.txt"}));
    EXPECT_EQ(contents("big.txt"), items[0].data);
    EXPECT_EQ(contents("plain.bin"), items[2].data);
    EXPECT_EQ(contents("after.txt"), items[6].data);
    EXPECT_EQ(contents("big-again.txt"), items[0].data);
  }
}

// The same damage, one archive each, read through the per-call operations and through
// a reader, from the file and from memory: the codes agree at open and at extraction.
TEST_F(ArchiveReaderTest, CodesAreThoseOfThePerCallOperations) {
  ArchiveReader reader;
  ArchiveReader inMemory;
  for (const CorruptedCase& c : corruptedCases()) {
    SCOPED_TRACE(c.what);
    const ArchiveLocation location{write(c.zip)};
    unsigned count = 0;
    EXPECT_EQ(reader.open(location), c.openResult);
    EXPECT_EQ(inMemory.open(c.zip.data(), c.zip.size()), c.openResult);
    EXPECT_EQ(countItems(location, "*.*", count), c.openResult);
    if (c.openResult != kUnzipOk) {
      EXPECT_EQ(reader.itemCount(), 0u);
      EXPECT_EQ(inMemory.itemCount(), 0u);
      continue;
    }
    EXPECT_EQ(reader.extractAs(0, m_out, "file.txt", kAnySize), c.readResult);
    EXPECT_EQ(inMemory.extractAs(0, m_out, "file.txt", kAnySize), c.readResult);
    EXPECT_EQ(extractOneItemAs(location, 0, m_out, "file.txt", kAnySize), c.readResult);
    EXPECT_TRUE(placed().empty());
  }
}

TEST_F(ArchiveReaderTest, ClosedOrFailedReaderHasNoItemsAndOpensAgain) {
  const std::string zip = buildZip({item("a.txt", "alpha", 8), item("sub/b.bin", "beta", 0)});
  const std::string file = (m_root / "package.bin").string();
  std::ofstream(file, std::ios::binary) << std::string(300, 'M') << zip;
  ArchiveReader reader;
  ASSERT_EQ(reader.open(ArchiveLocation{file, 300, zip.size()}), kUnzipOk);
  EXPECT_EQ(reader.itemCount(), 2u);
  reader.close();
  EXPECT_EQ(reader.itemCount(), 0u);
  EXPECT_EQ(reader.extractAs(0, m_out, "a.txt", kAnySize), kUnzipNoSuchItem);

  EXPECT_EQ(reader.open(ArchiveLocation{(m_root / "missing.zip").string()}), kUnzipCannotOpenArchive);
  EXPECT_EQ(reader.itemCount(), 0u);
  // The size bound and the unsafe names hold as they do for extractOneItemAs.
  ASSERT_EQ(reader.open(ArchiveLocation{file, 300, zip.size()}), kUnzipOk);
  EXPECT_EQ(reader.extractAs(1, m_out, "b.bin", 3), kUnzipSizeMismatch);
  EXPECT_EQ(reader.extractAs(1, m_out, "../b.bin", kAnySize), kUnzipUnsafeName);
  ASSERT_EQ(reader.extractAs(1, m_out, "b.bin", 4), kUnzipOk);
  EXPECT_EQ(contents("b.bin"), "beta");
  // Opening another archive drops the first one's items.
  ASSERT_EQ(reader.open(ArchiveLocation{write(buildZip({item("only.txt", "one", 8)}))}), kUnzipOk);
  EXPECT_EQ(reader.itemCount(), 1u);
  ASSERT_EQ(reader.extractAs(0, m_out, "only.txt", kAnySize), kUnzipOk);
  EXPECT_EQ(contents("only.txt"), "one");
}
