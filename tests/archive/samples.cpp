/*
 * Finds the sample archives below the directory named by an environment variable and reads the
 * text files that describe them. sampleArchives gives the names, and loadManifest turns each
 * name's tab-separated manifest into items, in line order. Every path goes through samplePath.
 */
#include "samples.h"

#include <cstdlib>
#include <fstream>
#include <sstream>

namespace {
std::string fromHex(const std::string& hex) {
  std::string bytes;
  // Two digits make one byte, so "c3a9" gives C3 A9. An odd last digit is dropped, and std::stoi
  // throws on a pair that is not hexadecimal.
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2) bytes += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
  return bytes;
}

std::vector<std::string> splitTabs(const std::string& line) {
  std::vector<std::string> fields;
  std::istringstream in(line);
  std::string field;
  while (std::getline(in, field, '\t')) fields.push_back(field);
  // getline gives no field after a final tab. Without this, a line whose last column is empty
  // would have seven fields and loadManifest would skip it.
  if (!line.empty() && line.back() == '\t') fields.emplace_back();
  return fields;
}
}  // namespace

std::string samplePath(const std::string& relative) {
  const char* root = std::getenv("VOXA_ARCHIVE_SAMPLES");
  std::string path = std::string(root ? root : "") + "/" + relative;
#ifdef _WIN32
  for (char& c : path)
    if (c == '/') c = '\\';
  // Wine maps Z: to the Unix root, so /a/b becomes Z:\a\b.
  path = "Z:" + path;
#endif
  return path;
}

std::vector<std::string> sampleArchives() {
  std::vector<std::string> names;
  std::ifstream in(samplePath("archives.list"));
  for (std::string line; std::getline(in, line);)
    if (!line.empty()) names.push_back(line);
  return names;
}

std::vector<SampleItem> loadManifest(const std::string& archive) {
  std::vector<SampleItem> items;
  std::ifstream in(samplePath(archive + ".manifest"));
  for (std::string line; std::getline(in, line);) {
    const std::vector<std::string> f = splitTabs(line);
    if (f.size() != 8) continue;
    SampleItem item;
    item.name = fromHex(f[0]);
    item.source = f[1] == "-" ? "" : f[1];
    item.size = std::stoull(f[2]);
    item.crc = static_cast<std::uint32_t>(std::stoul(f[3], nullptr, 16));
    item.dosDate = static_cast<std::uint16_t>(std::stoul(f[4]));
    item.dosTime = static_cast<std::uint16_t>(std::stoul(f[5]));
    item.directory = f[6] == "1";
    item.readOnly = f[7].find('R') != std::string::npos;
    item.hidden = f[7].find('H') != std::string::npos;
    items.push_back(item);
  }
  return items;
}

bool readWholeFile(const std::string& path, std::string& contents) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::ostringstream all;
  all << in.rdbuf();
  contents = all.str();
  return true;
}
