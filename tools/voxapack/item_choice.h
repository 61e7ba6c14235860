// The installer's choice of the archive item that carries a file: the item
// whose name agrees with the file's item path over the longest tail that
// starts at a backslash. voxapack lays out archives so that this choice
// always falls on the file's own item, and its verifier checks it.
#pragma once

#include <string>
#include <vector>

namespace voxapack {

// The file's item path: its directory without a leading "<InstallDir>", a
// backslash and its file name, forward slashes turned into backslashes.
std::string itemPathOf(const std::string& directory, const std::string& fileName);

// Score of one item name (backslashes) for an item path.
unsigned itemScore(const std::string& itemPath, const std::string& itemName);

// Index of the chosen item (names with backslashes), or -1 when none scores.
int matchItem(const std::string& itemPath, const std::vector<std::string>& items);

}  // namespace voxapack
