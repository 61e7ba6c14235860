// Memory that runs out inside the archive service and the package readers:
// sizes read from an archive or a package ask for blocks that cannot be had.
// Each operation ends with its out-of-memory result (kUnzipOutOfMemory,
// message 7) instead of ending the process, leaving nothing behind.
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>

#include "catalogue.h"
#include "container.h"
#include "entries.h"
#include "refused_allocation.h"
#include "unzip.h"
#include "zip_builder.h"
#include "zip_reader.h"

namespace fs = std::filesystem;

namespace {
// Three tests make large memory requests fail while an archive or a package is being read, then
// read again once memory is back. A RefusedAllocations held in an inner block turns non-throwing
// requests from a chosen size upwards into null, and the end of that block lifts the limit. The
// refused() checks show that the failure was really injected. StringSink collects an item's data
// in a std::string, whose growth uses the throwing operator new and so is not refused, which
// leaves the reader's own requests as the ones that fail.
class StringSink : public ZipSink {
 public:
  bool write(const void* data, std::size_t length) override {
    m_strData.append(static_cast<const char*>(data), length);
    return true;
  }
  std::string m_strData;
};

// Many items with long names: a central directory of about 190 KB.
std::string archiveWithALargeDirectory() {
  // Each entry of a central directory takes 46 bytes plus its name, here 69 to 72 characters, so
  // 2000 items pass the 100000-byte limit of the tests although each holds a single byte.
  std::vector<BuildItem> items;
  for (int i = 0; i < 2000; ++i) {
    BuildItem item;
    item.name = "InstallDir/a/folder/deep/enough/to/make/the/directory/large/file" + std::to_string(i) + ".txt";
    item.data = "x";
    items.push_back(item);
  }
  return buildZip(items);
}

// One item of 300 000 bytes, stored or deflated, in a small directory.
std::string archiveWithALargeItem(std::uint16_t method) {
  BuildItem item;
  item.name = "big.bin";
  // The unsigned product wraps at 32 bits and its top byte is kept, 158 for i = 1 and 60 for i =
  // 2, so the data is varied but the same on every run.
  for (unsigned i = 0; i < 300000; ++i) item.data += static_cast<char>((i * 2654435761u) >> 24);
  item.method = method;
  return buildZip({item});
}

TEST(OutOfMemory, ReaderReportsItAndWorksAgainOnceMemoryIsBack) {
  const struct {
    const char* name;
    std::string zip;
    // The limit must lie below the block meant to fail: 200000 for an item of 300000 bytes. The
    // small directory of that archive stays under it, so open still succeeds.
    std::size_t refusedFrom;
    UnzipError open;
    UnzipError read;
  } cases[] = {
      {"central directory", archiveWithALargeDirectory(), 100000, kUnzipOutOfMemory, kUnzipNoSuchItem},
      {"stored item's buffer", archiveWithALargeItem(0), 200000, kUnzipOk, kUnzipOutOfMemory},
      {"deflated item's buffers", archiveWithALargeItem(8), 200000, kUnzipOk, kUnzipOutOfMemory},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    MemorySource source(c.zip.data(), c.zip.size());
    {
      const RefusedAllocations refusal(c.refusedFrom);
      ZipArchive zip;
      EXPECT_EQ(zip.open(source), c.open);
      if (c.open != kUnzipOk) EXPECT_TRUE(zip.items().empty());
      StringSink sink;
      // After a failed open the archive has no items, so even index 0 must give kUnzipNoSuchItem.
      EXPECT_EQ(zip.readItem(0, sink), c.read);
      EXPECT_GT(refusal.refused(), 0u);
    }
    ZipArchive zip;
    ASSERT_EQ(zip.open(source), kUnzipOk);
    StringSink sink;
    EXPECT_EQ(zip.readItem(0, sink), kUnzipOk);
  }
}

TEST(OutOfMemory, OperationsOnFilesReportItAndLeaveNothingBehind) {
  std::string pattern = (fs::temp_directory_path() / "voxa-oom-test-XXXXXX").string();
  ASSERT_NE(mkdtemp(&pattern[0]), nullptr);
  const fs::path root = pattern;
  const std::string large = (root / "large.zip").string();
  const std::string many = (root / "many.zip").string();
  std::ofstream(large, std::ios::binary) << archiveWithALargeItem(8);
  std::ofstream(many, std::ios::binary) << archiveWithALargeDirectory();
  const std::string out = (root / "out").string();
  {
    const RefusedAllocations refusal(100000);
    unsigned count = 0;
    // The large directory already stops the two calls on many.zip at open, while large.zip opens
    // and fails on its item's buffers. Each of the four calls meets at least one refusal, hence
    // the count of 4 below.
    EXPECT_EQ(countItems(many, "*.*", count), kUnzipOutOfMemory);
    EXPECT_EQ(extractNamedItems(many, "*.*", out), kUnzipOutOfMemory);
    EXPECT_EQ(extractOneItem(large, 0, out), kUnzipOutOfMemory);
    EXPECT_EQ(extractNamedItems(large, "big.bin", out), kUnzipOutOfMemory);
    EXPECT_GE(refusal.refused(), 4u);
  }
  // The destination was made, but holds neither the file nor a staged piece of it.
  EXPECT_TRUE(fs::is_empty(out));
  EXPECT_EQ(extractOneItem(large, 0, out), kUnzipOk);
  EXPECT_EQ(fs::file_size(fs::path(out) / "big.bin"), 300000u);
  fs::remove_all(root);
}

TEST(OutOfMemory, PackageReadersGiveMessage7AndWorkAgainOnceMemoryIsBack) {
  std::string pattern = (fs::temp_directory_path() / "voxa-oom-test-XXXXXX").string();
  ASSERT_NE(mkdtemp(&pattern[0]), nullptr);
  const fs::path root = pattern;
  const std::string entry(200000, 'E');
  std::vector<unsigned char> bytes(100, 'M');
  std::string error;
  ASSERT_TRUE(appendPackage(bytes, {{"data.bin", reinterpret_cast<const unsigned char*>(entry.data()), entry.size()}},
                            error))
      << error;
  const std::string setup = (root / "setup.exe").string();
  std::ofstream(setup, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  const std::string plain = (root / "data.bin").string();
  std::ofstream(plain, std::ios::binary) << entry;

  InstallationState state;
  std::snprintf(state.m_szModulePath, kPathBufferSize, "%s", setup.c_str());
  // The package is found before the limit is set, so the refusals below fall on reading the entry
  // and not on detecting the package.
  detectPackageIn(state);
  ASSERT_EQ(state.m_bPackage, 1);
  {
    const RefusedAllocations refusal(100000);
    int32_t size = kUnknownSize;
    state.m_strError.clear();
    EXPECT_FALSE(readPackageEntry(state, "data.bin", size));
    EXPECT_EQ(state.m_strError, formatMessage(kMsgMemoryError));
    size = kUnknownSize;
    // Cleared again so that the second check cannot pass on the message left by readPackageEntry.
    state.m_strError.clear();
    EXPECT_FALSE(readSourceFile(state, plain, size, true));
    EXPECT_EQ(state.m_strError, formatMessage(kMsgMemoryError));
    // Exactly one refusal for each reader: the 200000-byte block is asked for once and not
    // retried.
    EXPECT_EQ(refusal.refused(), 2u);
  }
  int32_t size = kUnknownSize;
  HeapBlock block = readPackageEntry(state, "data.bin", size);
  ASSERT_TRUE(block);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(block.get()), size), entry);
  fs::remove_all(root);
}
}  // namespace
