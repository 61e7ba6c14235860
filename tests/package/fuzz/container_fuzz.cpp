// The package directory and trailer of an arbitrary file: detection must end,
// drop what it cannot parse, and every read must stay inside its buffer.
#include <cstdio>
#include <string>
#include <unistd.h>

#include "container.h"
#include "entries.h"

namespace {
std::string scratchPath() {
  static const std::string path = "/dev/shm/voxa_container_fuzz_" + std::to_string(getpid()) + ".bin";
  return path;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size >= kTrailerSize) {
    PackageTrailer trailer;
    parseTrailer(data + size - kTrailerSize, trailer);
  }
  if (size >= kSlotSize) {
    PackageSlot slot;
    if (parseSlot(data, slot)) {
      unsigned char rewritten[kSlotSize];
      PackageSlot again;
      // What the writer accepts, the reader reads back unchanged.
      if (formatSlot(slot, rewritten) && (!parseSlot(rewritten, again) || again.name != slot.name ||
                                          again.offset != slot.offset || again.size != slot.size))
        __builtin_trap();
    }
  }
  std::FILE* file = std::fopen(scratchPath().c_str(), "wb");
  if (!file) return 0;
  std::fwrite(data, 1, size, file);
  std::fclose(file);
  InstallationState state;
  std::snprintf(state.m_szModulePath, kPathBufferSize, "%s", scratchPath().c_str());
  detectPackageIn(state);
  for (const std::string& name : state.m_aEntryName) {
    // Keep allocations small: a slot may claim up to 2 GiB.
    int32_t expected = kUnknownSize;
    const std::size_t slot = &name - &state.m_aEntryName[0];
    if (state.m_aEntrySize[slot] > size) continue;
    HeapBlock block = readPackageEntry(state, name, expected);
    // The first slot of that name is read: whatever it is, it lies inside the file.
    if (block && (expected < 0 || static_cast<std::size_t>(expected) > size)) __builtin_trap();
  }
  return 0;
}
