#include "set_web.h"

#include <cstdio>
#include <cstring>
#include <vector>

#include "host_files.h"
#include "inspect.h"
#include "report.h"
#include "web_digests.h"
#include "web_slots.h"

namespace voxapack {

namespace {

// Finds the slot whose marker is marker within the first `limit` bytes: the
// marker must stand after the value's NUL and be followed by zeros to the end
// of the slot, so that a stray copy of the text elsewhere is not taken.
bool findSlot(const std::vector<unsigned char>& bytes, std::size_t limit, const char* marker, std::size_t& start,
              std::string& error, std::size_t slotSize = kWebSlotSize) {
  const std::size_t length = std::strlen(marker);
  std::vector<std::size_t> found;
  for (std::size_t at = 1; at + length <= limit; ++at) {
    if (bytes[at - 1] != 0 || std::memcmp(&bytes[at], marker, length) != 0) continue;
    std::size_t s = at - 1;
    while (s > 0 && bytes[s - 1] != 0) --s;
    if (s + slotSize > limit || at + length > s + slotSize) continue;
    bool zeros = true;
    for (std::size_t i = at + length; i < s + slotSize && zeros; ++i) zeros = bytes[i] == 0;
    if (zeros) found.push_back(s);
  }
  if (found.size() != 1) {
    error = found.empty() ? std::string("no slot marked \"") + marker + "\" (not a voxasetup executable?)"
                          : std::string("several slots marked \"") + marker + "\"";
    return false;
  }
  start = found[0];
  return true;
}

// The executable image in front of the package: an appended package may
// itself hold a setup with slots, and only the image counts. The package is
// never read whole.
bool loadImage(const std::string& exe, std::vector<unsigned char>& bytes, std::size_t& limit, std::string& error) {
  HostFile file;
  if (!file.open(exe, error)) return false;
  PackageView view;
  loadPackageView(file, view);
  limit = static_cast<std::size_t>(view.imageSize());
  bytes.resize(limit);
  if (limit > 0 && !file.readAt(0, bytes.data(), limit)) {
    error = "cannot be read";
    return false;
  }
  return true;
}

// Formats the slot and writes its bytes back into the file: the rest of the
// file stays as it is.
bool patchSlot(const std::string& exe, std::vector<unsigned char>& bytes, std::size_t limit, const char* marker,
               const std::string& value, std::string& error) {
  std::size_t start = 0;
  if (!findSlot(bytes, limit, marker, start, error)) return false;
  if (!formatWebSlot(value, marker, &bytes[start])) {
    error = "\"" + value + "\" does not fit its " + std::to_string(kWebSlotSize) + "-byte slot";
    return false;
  }
  return writeHostFileAt(exe, start, &bytes[start], kWebSlotSize, error);
}

std::string shown(const std::string& value) { return value.size() > 60 ? value.substr(0, 57) + "..." : value; }

bool findDigestSlot(const std::vector<unsigned char>& image, std::size_t limit, std::size_t& start, std::string& error) {
  return findSlot(image, limit, kWebDigestMarker, start, error, kWebDigestSlotSize);
}

}  // namespace

bool readWebSlots(const std::string& exe, std::string& host, std::string& path, std::string& error) {
  std::vector<unsigned char> bytes;
  std::size_t limit = 0;
  std::size_t server = 0;
  std::size_t webPath = 0;
  if (!loadImage(exe, bytes, limit, error) || !findSlot(bytes, limit, kWebServerMarker, server, error) ||
      !findSlot(bytes, limit, kWebPathMarker, webPath, error)) {
    return false;
  }
  host = reinterpret_cast<const char*>(&bytes[server]);
  path = reinterpret_cast<const char*>(&bytes[webPath]);
  return true;
}

bool writeDigestSlot(std::vector<unsigned char>& image, const std::string& value, std::string& error) {
  std::size_t start = 0;
  if (!findDigestSlot(image, image.size(), start, error)) return false;
  if (!formatMarkedSlot(value, kWebDigestMarker, &image[start], kWebDigestSlotSize)) {
    error = "the digests do not fit the digest slot";
    return false;
  }
  return true;
}

bool readDigestSlot(const std::string& exe, std::string& value, std::string& error) {
  std::vector<unsigned char> bytes;
  std::size_t limit = 0;
  std::size_t start = 0;
  if (!loadImage(exe, bytes, limit, error) || !findDigestSlot(bytes, limit, start, error)) return false;
  value = reinterpret_cast<const char*>(&bytes[start]);
  return true;
}

bool checkWebValues(const std::string& host, const std::string& path, std::ostream& err) {
  WebAddress address;
  if (!host.empty() && !parseWebAddress(host, address)) {
    report(err, "--host \"" + shown(host) +
                    "\" is not a host name with an optional :port (1 to 65535), optionally behind http:// or https://");
    return false;
  }
  if (!path.empty() && !isValidWebPath(path)) {
    report(err, "--path \"" + shown(path) + "\" must start and end with \"/\" and hold only letters, digits and -._~%/");
    return false;
  }
  return true;
}

int runSetWeb(const std::string& exe, const std::string& host, const std::string& path, std::ostream& err) {
  if (!checkWebValues(host, path, err)) return 1;
  std::vector<unsigned char> bytes;
  std::size_t limit = 0;
  std::string error;
  // Both slots are found before either is written.
  std::size_t found = 0;
  if (!loadImage(exe, bytes, limit, error) ||
      (!host.empty() && !findSlot(bytes, limit, kWebServerMarker, found, error)) ||
      (!path.empty() && !findSlot(bytes, limit, kWebPathMarker, found, error)) ||
      (!host.empty() && !patchSlot(exe, bytes, limit, kWebServerMarker, host, error)) ||
      (!path.empty() && !patchSlot(exe, bytes, limit, kWebPathMarker, path, error))) {
    report(err, exe + ": " + error);
    return 1;
  }
  return 0;
}

}  // namespace voxapack
