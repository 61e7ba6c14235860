/*
 * Formats and parses the digest slot value and the manifest, and checks downloaded data against a
 * recorded digest. The text forms are strict, and parsers fill their outputs only on success.
 * findDigest looks up an entry's line, whose size and hash a caller can then give to
 * matchesDigest.
 */
#include "web_digests.h"

#include <cstdlib>

#include "sha256.h"

const char kWebDigestMarker[] = "ETUP-WEBDIGEST***";
const char kWebDigestManifestName[] = "webdigests.txt";

namespace {

// Upper-case digits are refused because matchesDigest compares the text exactly with lower-case
// output.
bool isDigest(const std::string& text) {
  if (text.size() != kSha256HexLength) return false;
  for (char c : text) {
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  }
  return true;
}

char lowerAscii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool sameName(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (lowerAscii(a[i]) != lowerAscii(b[i])) return false;
  }
  return true;
}

bool parseLine(const std::string& line, WebDigest& digest) {
  const std::size_t first = line.find(',');
  const std::size_t second = first == std::string::npos ? first : line.find(',', first + 1);
  if (second == std::string::npos || first == 0) return false;
  const std::string size = line.substr(first + 1, second - first - 1);
  // Nineteen digits always fit in 64 bits, so strtoull cannot overflow.
  if (size.empty() || size.size() > 19 || size.find_first_not_of("0123456789") != std::string::npos) return false;
  const std::string hash = line.substr(second + 1);
  // A further comma in the line ends up in hash and is refused here.
  if (!isDigest(hash)) return false;
  digest.name = line.substr(0, first);
  digest.size = std::strtoull(size.c_str(), nullptr, 10);
  digest.sha256 = hash;
  return true;
}

}  // namespace

// Two digests and the comma take 129 characters; with the NUL and the 17-character marker that is
// 147 of the slot's 256 bytes.
std::string formatDigestSlotValue(const std::string& instInfoHex, const std::string& fileListHex) {
  return instInfoHex + "," + fileListHex;
}

bool parseDigestSlotValue(const std::string& value, std::string& instInfoHex, std::string& fileListHex) {
  const std::size_t comma = value.find(',');
  if (comma == std::string::npos) return false;
  const std::string first = value.substr(0, comma);
  const std::string second = value.substr(comma + 1);
  if (!isDigest(first) || !isDigest(second)) return false;
  instInfoHex = first;
  fileListHex = second;
  return true;
}

// Nothing is escaped, so a name must not contain a comma or line feed.
std::string formatDigestManifest(const std::vector<WebDigest>& digests) {
  std::string text;
  for (const WebDigest& d : digests) text += d.name + "," + std::to_string(d.size) + "," + d.sha256 + "\n";
  return text;
}

// The first well-formed line with the name wins; malformed lines are passed over. A carriage
// return before the line feed is dropped, and the last line needs no line feed.
bool findDigest(const std::string& manifest, const std::string& name, WebDigest& digest) {
  std::size_t start = 0;
  while (start < manifest.size()) {
    std::size_t end = manifest.find('\n', start);
    if (end == std::string::npos) end = manifest.size();
    std::string line = manifest.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    WebDigest parsed;
    if (parseLine(line, parsed) && sameName(parsed.name, name)) {
      digest = parsed;
      return true;
    }
    start = end + 1;
  }
  return false;
}

bool matchesDigest(const unsigned char* data, std::size_t size, const std::string& sha256Hex,
                   unsigned long long expectedSize) {
  // Comparing sizes first avoids hashing data of the wrong length. The :: is needed because the
  // parameter hides the function of the same name.
  return size == expectedSize && sha256Hex == ::sha256Hex(data, size);
}
