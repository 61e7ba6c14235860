// The setup stub's replacements of the library's failure paths and of its
// allocation, under Wine. A block that cannot be had stays a recoverable
// failure only through the non-throwing allocation: the package reader and the
// archive service turn its null into their out-of-memory result. The throwing
// allocation and the replaced helpers, by contrast, end the process even inside
// a try block, which no stub code may rely on catching.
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
  void* single = ::operator new(g_nImpossibleBlock, std::nothrow);
  EXPECT_EQ(single, nullptr);
  // The process goes on and can allocate again, both ways.
  std::vector<unsigned char> small(4096, 1);
  EXPECT_EQ(small[4095], 1);
  int* one = new (std::nothrow) int(7);
  ASSERT_NE(one, nullptr);
  EXPECT_EQ(*one, 7);
  delete one;
}

TEST(StubRuntimeDeathTest, FailedThrowingAllocationEndsTheProcessInsteadOfThrowing) {
  EXPECT_DEATH(
      {
        try {
          std::vector<unsigned char> block(g_nImpossibleBlock);
          block[0] = 1;
        } catch (...) {
        }
        std::exit(0);
      },
      "");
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
