#include "item_choice.h"

#include <algorithm>

namespace {
constexpr char kInstallDirMacro[] = "<InstallDir>";
constexpr std::size_t kInstallDirMacroLength = sizeof kInstallDirMacro - 1;

char lowerAscii(char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

bool startsWithInstallDir(const std::string& directory) {
  if (directory.size() < kInstallDirMacroLength) return false;
  for (std::size_t i = 0; i < kInstallDirMacroLength; ++i) {
    if (lowerAscii(directory[i]) != lowerAscii(kInstallDirMacro[i])) return false;
  }
  return true;
}
}  // namespace

std::string itemChoiceName(const std::string& storedName) {
  std::string name = storedName;
  std::replace(name.begin(), name.end(), '/', '\\');
  return name;
}

std::string itemPathOf(const std::string& directory, const std::string& fileName) {
  // The rest keeps its own leading backslash: "<InstallDir>\data" with "a.txt" gives
  // "\data\a.txt".
  const std::string rest = startsWithInstallDir(directory) ? directory.substr(kInstallDirMacroLength) : directory;
  return itemChoiceName(rest + "\\" + fileName);
}

unsigned itemScore(const std::string& itemPath, const std::string& itemName) {
  const std::size_t length = std::min(itemPath.size(), itemName.size());
  unsigned score = 0;
  bool separatorSeen = false;
  for (std::size_t i = 1; i <= length; ++i) {
    const char a = itemPath[itemPath.size() - i];
    const char b = itemName[itemName.size() - i];
    // Set before the comparison so that the backslash itself counts: "\data\a.txt" against
    // "data\a.txt" scores 5, one for the inner backslash and four for "data".
    if (a == '\\') separatorSeen = true;
    if (lowerAscii(a) != lowerAscii(b)) break;
    if (separatorSeen) ++score;
  }
  return score;
}

int matchItem(const std::string& itemPath, const std::vector<std::string>& items) {
  unsigned best = 0;
  int choice = kNoItem;
  for (std::size_t k = 0; k < items.size(); ++k) {
    const unsigned score = itemScore(itemPath, items[k]);
    if (score > best) {
      best = score;
      choice = static_cast<int>(k);
    }
  }
  return choice;
}
