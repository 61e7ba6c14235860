#include "refused_allocation.h"

#include <atomic>
#include <new>

namespace {
// Zero: nothing is refused.
std::atomic<std::size_t> g_nMinimum{0};
std::atomic<std::size_t> g_nRefused{0};

bool refuses(std::size_t size) {
  const std::size_t minimum = g_nMinimum.load();
  if (minimum == 0 || size < minimum) return false;
  ++g_nRefused;
  return true;
}
}  // namespace

RefusedAllocations::RefusedAllocations(std::size_t minimumBytes) {
  g_nRefused = 0;
  g_nMinimum = minimumBytes ? minimumBytes : 1;
}

RefusedAllocations::~RefusedAllocations() { g_nMinimum = 0; }

std::size_t RefusedAllocations::refused() const { return g_nRefused.load(); }

// Granted requests go to the throwing forms, so that the matching operator delete
// (the library's or a sanitizer's) frees them.
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  if (refuses(size)) return nullptr;
  try {
    return ::operator new(size);
  } catch (...) {
    return nullptr;
  }
}

void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
  if (refuses(size)) return nullptr;
  try {
    return ::operator new[](size);
  } catch (...) {
    return nullptr;
  }
}
