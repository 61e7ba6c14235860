// Injected allocation failures for native tests. Linked into a test program, it
// replaces the non-throwing forms of operator new: while a RefusedAllocations
// lives, every non-throwing request of at least its minimum size gives null, as
// it does when memory runs out. The throwing forms are left alone (they would
// throw, which the code under test must never need).
#pragma once

#include <cstddef>

class RefusedAllocations {
 public:
  explicit RefusedAllocations(std::size_t minimumBytes);
  ~RefusedAllocations();
  RefusedAllocations(const RefusedAllocations&) = delete;
  RefusedAllocations& operator=(const RefusedAllocations&) = delete;

  // How many requests were refused so far: a test sees that its failure was injected.
  std::size_t refused() const;
};
