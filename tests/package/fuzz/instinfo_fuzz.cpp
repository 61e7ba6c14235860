// The info record from arbitrary bytes: no read past the entry, a bounded
// installation directory, and the bytes kept only on success.
#include <cstring>

#include "instinfo.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  InstallationState state;
  std::snprintf(state.m_szProgramFiles, kPathBufferSize, "%s", "C:\\Program Files");
  // Exactly the entry's bytes, no NUL after them: ASan sees any overread.
  HeapBlock bytes(new unsigned char[size ? size : 1]);
  if (size) std::memcpy(bytes.get(), data, size);
  int32_t listSize = 0;
  const int result = parseInstallInfo(state, std::move(bytes), static_cast<int32_t>(size), listSize);
  if (result == 0 && !state.m_pInstInfo) __builtin_trap();
  if (result != 0 && state.m_pInstInfo) __builtin_trap();
  if (state.m_strInstallDir.size() >= 520) __builtin_trap();
  installCaption(state);
  return 0;
}
