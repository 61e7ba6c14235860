// The web digest list and the digest slot from arbitrary bytes. Input: the
// entry name to look up, a NUL, then the manifest ("0-0.zip" and the whole
// input as manifest when there is no NUL). A digest found must be well formed,
// belong to the name asked for and survive being written and read again; a
// slot value read must be exactly what writing its two digests gives.
#include <cstdint>
#include <cstring>
#include <string>

#include "web_digests.h"

namespace {

bool isLowerHexDigest(const std::string& text) {
  if (text.size() != 64) return false;
  for (char c : text)
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  return true;
}

bool sameNameIgnoringAsciiCase(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    const char x = a[i] >= 'A' && a[i] <= 'Z' ? char(a[i] + 32) : a[i];
    const char y = b[i] >= 'A' && b[i] <= 'Z' ? char(b[i] + 32) : b[i];
    if (x != y) return false;
  }
  return true;
}

void checkManifest(const std::string& manifest, const std::string& name) {
  WebDigest digest;
  if (!findDigest(manifest, name, digest)) return;
  if (!isLowerHexDigest(digest.sha256)) __builtin_trap();
  if (!sameNameIgnoringAsciiCase(digest.name, name)) __builtin_trap();
  if (digest.name.empty() || digest.name.find_first_of(",\n") != std::string::npos) __builtin_trap();
  WebDigest again;
  if (!findDigest(formatDigestManifest({digest}), name, again)) __builtin_trap();
  if (again.name != digest.name || again.size != digest.size || again.sha256 != digest.sha256) __builtin_trap();
}

void checkSlot(const std::string& value) {
  std::string instInfo;
  std::string fileList;
  if (!parseDigestSlotValue(value, instInfo, fileList)) return;
  if (!isLowerHexDigest(instInfo) || !isLowerHexDigest(fileList)) __builtin_trap();
  if (formatDigestSlotValue(instInfo, fileList) != value) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string input(reinterpret_cast<const char*>(data), size);
  const std::size_t nul = input.find('\0');
  const std::string name = nul == std::string::npos ? "0-0.zip" : input.substr(0, nul);
  const std::string manifest = nul == std::string::npos ? input : input.substr(nul + 1);
  checkManifest(manifest, name);
  checkSlot(input);
  return 0;
}
