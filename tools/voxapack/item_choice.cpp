/*
 * Pairs a file with the archive item whose name shares the longest path tail. itemPathOf builds
 * the file's path, itemScore rates one item name against it, and matchItem keeps the best score.
 * Letter case is ignored in the comparison.
 */
#include "item_choice.h"

#include <strings.h>

#include <cctype>

namespace voxapack {

std::string itemPathOf(const std::string& directory, const std::string& fileName) {
  std::string dir = directory;
  if (dir.size() >= 12 && strncasecmp(dir.c_str(), "<InstallDir>", 12) == 0) dir = dir.substr(12);
  std::string path = dir + "\\" + fileName;
  for (char& c : path) {
    if (c == '/') c = '\\';
  }
  return path;
}

// Counting starts at the last backslash: \bin\a.dll scores 5 against InstallDir\bin\a.dll, 1
// against InstallDir\a.dll and 0 against an item with another file name.
unsigned itemScore(const std::string& itemPath, const std::string& itemName) {
  const std::size_t length = itemPath.size() < itemName.size() ? itemPath.size() : itemName.size();
  unsigned score = 0;
  bool separatorSeen = false;
  for (std::size_t i = 1; i <= length; ++i) {
    const char a = itemPath[itemPath.size() - i];
    const char b = itemName[itemName.size() - i];
    if (a == '\\') separatorSeen = true;
    if (std::tolower(static_cast<unsigned char>(a)) != std::tolower(static_cast<unsigned char>(b))) break;
    if (separatorSeen) ++score;
  }
  return score;
}

int matchItem(const std::string& itemPath, const std::vector<std::string>& items) {
  unsigned best = 0;
  int choice = -1;
  for (std::size_t k = 0; k < items.size(); ++k) {
    const unsigned score = itemScore(itemPath, items[k]);
    // Strictly greater, so the earlier item wins a tie and a score of 0 leaves -1.
    if (score > best) {
      best = score;
      choice = static_cast<int>(k);
    }
  }
  return choice;
}

}  // namespace voxapack
