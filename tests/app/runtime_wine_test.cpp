// The setup stub's replacements of the library's failure paths, under Wine.
// A block that cannot be had must stay a recoverable failure: the package
// reader turns a null block into message 7, and the archive service catches
// the allocator's std::bad_alloc. The replaced helpers, by contrast, end the
// process even inside a try block, which no stub code may rely on catching.
#include <cstddef>
#include <cstdlib>
#include <new>
#include <stdexcept>
#include <vector>

#include <gtest/gtest.h>

namespace {
// As large as a package entry may claim: no 32-bit process can hold it in one piece.
volatile std::size_t g_nImpossibleBlock = 0x7FFFFFFF;
}  // namespace

TEST(StubRuntime, NonThrowingAllocationOfAnImpossibleBlockGivesNull) {
  unsigned char* block = new (std::nothrow) unsigned char[g_nImpossibleBlock];
  EXPECT_EQ(block, nullptr);
  delete[] block;
  // The process goes on and can allocate again.
  std::vector<unsigned char> small(4096, 1);
  EXPECT_EQ(small[4095], 1);
}

TEST(StubRuntime, FailedThrowingAllocationIsCaughtAsBadAlloc) {
  bool caught = false;
  try {
    std::vector<unsigned char> block(g_nImpossibleBlock);
    block[0] = 1;
  } catch (const std::bad_alloc&) {
    caught = true;
  }
  EXPECT_TRUE(caught);
}

TEST(StubRuntimeDeathTest, LibraryLogicErrorsEndTheProcessInsteadOfThrowing) {
  EXPECT_DEATH(
      {
        try {
          std::vector<int> empty;
          volatile int value = empty.at(g_nImpossibleBlock);
          (void)value;
        } catch (const std::exception&) {
        }
        std::exit(0);
      },
      "");
}
