#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "item_choice.h"

namespace {
struct ItemPathCase {
  const char* directory;
  const char* fileName;
  const char* itemPath;
};

class ItemPath : public testing::TestWithParam<ItemPathCase> {};

TEST_P(ItemPath, DropsALeadingInstallDirAndUsesBackslashes) {
  const ItemPathCase& c = GetParam();
  EXPECT_EQ(itemPathOf(c.directory, c.fileName), c.itemPath);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ItemPath,
    testing::Values(ItemPathCase{"<InstallDir>", "readme.txt", "\\readme.txt"},
                    ItemPathCase{"<InstallDir>\\bin", "a.dll", "\\bin\\a.dll"},
                    ItemPathCase{"<installdir>/a", "x.txt", "\\a\\x.txt"},  // case and slashes
                    ItemPathCase{"<INSTALLDIR>\\sub/deep", "b/c.txt", "\\sub\\deep\\b\\c.txt"},
                    // Other macros stay: only "<InstallDir>" is the installation's own.
                    ItemPathCase{"<ProgramFiles>\\Acme", "x.txt", "<ProgramFiles>\\Acme\\x.txt"},
                    ItemPathCase{"C:\\Data", "x.txt", "C:\\Data\\x.txt"},
                    // Shorter than the macro, or the macro not leading: nothing removed.
                    ItemPathCase{"<Install", "x.txt", "<Install\\x.txt"},
                    ItemPathCase{"D\\<InstallDir>", "x.txt", "D\\<InstallDir>\\x.txt"},
                    ItemPathCase{"", "x.txt", "\\x.txt"}));

struct ChoiceCase {
  const char* itemPath;
  std::vector<std::string> items;  // stored names, as the archive holds them
  int chosen;
};

class ItemChoice : public testing::TestWithParam<ChoiceCase> {};

TEST_P(ItemChoice, ChoosesTheLongestAgreeingTail) {
  const ChoiceCase& c = GetParam();
  std::vector<std::string> items;
  for (const std::string& stored : c.items) items.push_back(itemChoiceName(stored));
  EXPECT_EQ(matchItem(c.itemPath, items), c.chosen);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ItemChoice,
    testing::Values(
        // The backslash before the base name alone is enough.
        ChoiceCase{"\\readme.txt", {"pkg/readme.txt"}, 0},
        // A bare name never qualifies for a longer item path.
        ChoiceCase{"\\readme.txt", {"readme.txt"}, -1},
        ChoiceCase{"\\readme.txt", {"readme.txt", "pkg/readme.txt"}, 1},
        // The longer agreeing tail of directories wins, wherever it stands.
        ChoiceCase{"\\sub\\a.dll", {"x/bin/a.dll", "y/sub/a.dll"}, 1},
        // Equal scores keep the earlier item.
        ChoiceCase{"\\a.dll", {"p/a.dll", "q/a.dll"}, 0},
        ChoiceCase{"\\a\\x.txt", {"InstallDir/b/a/x.txt", "InstallDir/a/x.txt"}, 0},
        ChoiceCase{"\\b\\a\\x.txt", {"InstallDir/a/x.txt", "InstallDir/b/a/x.txt"}, 1},
        // Letters without regard to case.
        ChoiceCase{"\\A\\X.TXT", {"InstallDir/a/x.txt"}, 0},
        // A name that only ends like the base name is another file.
        ChoiceCase{"\\a.dll", {"dir/data.dll"}, -1},
        ChoiceCase{"\\x.txt", {}, -1},
        // An item name shorter than the item path is compared over its length.
        ChoiceCase{"\\bin\\a.dll", {"\\a.dll"}, 0}));

TEST(ItemScore, CountsFromTheFirstBackslashOfTheItemPath) {
  EXPECT_EQ(itemScore("\\readme.txt", "pkg\\readme.txt"), 1u);
  EXPECT_EQ(itemScore("\\sub\\a.dll", "y\\sub\\a.dll"), 5u);
  EXPECT_EQ(itemScore("\\sub\\a.dll", "x\\bin\\a.dll"), 1u);
  EXPECT_EQ(itemScore("\\readme.txt", "readme.txt"), 0u);
  EXPECT_EQ(itemScore("", "x"), 0u);
}
}  // namespace
