// Allocation for the setup stub, over the C library's heap.
//
// The library's operator new throws std::bad_alloc, and its non-throwing form
// is built on the throwing one inside a try block: either brings the whole
// exception runtime into the stub, which has no exceptions. Here the
// non-throwing forms give null, which the code that asks for blocks of sizes
// read from its input turns into its out-of-memory result (message 7); the
// throwing forms end the process at once, as an exception nobody catches would.
// The stub installs no new-handler, so none is called.
#include <cstdlib>
#include <new>

namespace {
void* allocate(std::size_t size) noexcept { return std::malloc(size ? size : 1); }

void* allocateOrEnd(std::size_t size) noexcept {
  void* block = allocate(size);
  if (!block) std::abort();
  return block;
}
}  // namespace

void* operator new(std::size_t size) { return allocateOrEnd(size); }
void* operator new[](std::size_t size) { return allocateOrEnd(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept { return allocate(size); }
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept { return allocate(size); }

void operator delete(void* block) noexcept { std::free(block); }
void operator delete[](void* block) noexcept { std::free(block); }
void operator delete(void* block, std::size_t) noexcept { std::free(block); }
void operator delete[](void* block, std::size_t) noexcept { std::free(block); }
void operator delete(void* block, const std::nothrow_t&) noexcept { std::free(block); }
void operator delete[](void* block, const std::nothrow_t&) noexcept { std::free(block); }
