// Digests of a web installation's entries. Over plain HTTP anybody on the path
// can replace what the setup downloads, so `voxapack build --web` records
// what the entries must hash to and the setup checks every download before it
// writes, extracts or runs anything from it:
// - the digest slot in the stub (beside the web server and path slots) holds
//   the SHA-256 of "instinfo.txt" and "filelist.zip";
// - "filelist.zip" carries one more item, "webdigests.txt", listing the size
//   and SHA-256 of every other entry of the web folder.
// A stub whose digest slot is empty carries no product: it installs nothing
// from the web (engine/web_entries.h).
#pragma once

#include <cstddef>
#include <string>
#include <vector>

constexpr std::size_t kWebDigestSlotSize = 256;
extern const char kWebDigestMarker[];       // "ETUP-WEBDIGEST***"
extern const char kWebDigestManifestName[];  // "webdigests.txt"

// The slot's value: the two digests, "instinfo.txt" first, comma-separated.
std::string formatDigestSlotValue(const std::string& instInfoHex, const std::string& fileListHex);
// False for anything but two 64-digit lower-case hexadecimal digests and a comma.
bool parseDigestSlotValue(const std::string& value, std::string& instInfoHex, std::string& fileListHex);

struct WebDigest {
  std::string name;  // entry name, e.g. "0-0.zip"
  unsigned long long size = 0;
  std::string sha256;  // lower-case hexadecimal
};

// One line per entry: "name,size,sha256" and a line feed.
std::string formatDigestManifest(const std::vector<WebDigest>& digests);
// The digest recorded for `name` (compared without regard to case, as entry
// names are); false when the manifest does not list it or its line is malformed.
bool findDigest(const std::string& manifest, const std::string& name, WebDigest& digest);

// Whether the block is exactly what the digest describes.
bool matchesDigest(const unsigned char* data, std::size_t size, const std::string& sha256Hex, unsigned long long expectedSize);
