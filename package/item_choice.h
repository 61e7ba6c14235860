// Item choice: which item of a component archive carries a file of the file
// list. The installer's feature pass extracts the chosen item; the packaging
// tool lays out its archives so that the choice falls on the file's own item,
// and its verifier checks that it does. Both use these functions, so the rule
// lives only here.
//
// A file's item path is its `directory` without a leading "<InstallDir>"
// (compared over 12 characters without regard to case), a backslash and its
// `fileName`, every forward slash turned into a backslash. Item names are
// compared in the same form (itemChoiceName).
//
// The choice is the item whose name agrees with the item path over the longest
// tail that starts at a backslash of the item path (letters compared without
// regard to ASCII case); a tie keeps the earlier item. So an item qualifies only
// when its name ends with the base name preceded by a backslash: an item stored
// as the bare file name never qualifies for a file whose item path is longer.
#pragma once

#include <string>
#include <vector>

// The file's item path, from its `directory` and `fileName` fields.
std::string itemPathOf(const std::string& directory, const std::string& fileName);

// An archive item's stored name in the form it is compared in: forward slashes
// turned into backslashes.
std::string itemChoiceName(const std::string& storedName);

// Score of one item name (in itemChoiceName form) for an item path: the number
// of agreeing characters from the ends backwards, counted from the first
// backslash of the item path on, up to the first disagreement. 0: no match.
unsigned itemScore(const std::string& itemPath, const std::string& itemName);

// What matchItem gives when no item scores.
constexpr int kNoItem = -1;

// Index of the chosen item among `items` (itemChoiceName form, archive order),
// or kNoItem when no item scores.
int matchItem(const std::string& itemPath, const std::vector<std::string>& items);
