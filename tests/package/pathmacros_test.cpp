#include <cstring>

#include <gtest/gtest.h>

#include "pathmacros.h"
#include "state.h"

namespace {
PathMacroValues stateWith(const char* installDir, const char* programFiles, const char* programFiles64) {
  return PathMacroValues{installDir, programFiles, programFiles64};
}

struct MacroCase {
  const char* text;
  const char* expected;
};

TEST(PathMacros, ExpandInOrderWithSeparatorRule) {
  const PathMacroValues state = stateWith("D:\\Apps\\Demo", "C:\\Program Files (x86)", "C:\\Program Files");
  const MacroCase cases[] = {
      {"<ProgramFiles>\\Example\\Demo", "C:\\Program Files (x86)\\Example\\Demo"},
      {"<InstallDir>lib/sub/file.dll", "D:\\Apps\\Demo\\lib\\sub\\file.dll"},
      {"<InstallDir>", "D:\\Apps\\Demo\\"},
      {"+<InstallDir>portio.sys", "+D:\\Apps\\Demo\\portio.sys"},
      {"a/b/c", "a\\b\\c"},
      {"<installdir>x", "<installdir>x"},
      {"<ProgramFiles64>/x", "C:\\Program Files\\x"},
      {"<ProgramFiles64><ProgramFiles>", "C:\\Program Files\\C:\\Program Files (x86)\\"},
      {"<InstallDir>\\a;<InstallDir>/b", "D:\\Apps\\Demo\\a;D:\\Apps\\Demo\\b"},
      {"", ""},
  };
  for (const MacroCase& c : cases) EXPECT_EQ(expandPathMacros(state, c.text), c.expected) << c.text;
}

TEST(PathMacros, InstallDirIsReplacedBeforeProgramFilesAndValuesExpandInTurn) {
  const PathMacroValues state = stateWith("<ProgramFiles>\\Acme", "C:\\PF", "C:\\PF64");
  EXPECT_EQ(expandPathMacros(state, "<ProgramFiles64>\\x;<InstallDir>\\y"), "C:\\PF64\\x;C:\\PF\\Acme\\y");
}

TEST(PathMacros, ValueWithTrailingBackslashGivesTwo) {
  const PathMacroValues state = stateWith("D:\\Demo\\", "C:\\PF", "C:\\PF64");
  EXPECT_EQ(expandPathMacros(state, "<InstallDir>a"), "D:\\Demo\\\\a");
}

TEST(PathMacros, SelfContainingValueStopsWithinTheBounds) {
  // Grows by a separator and an "x" per round: the length bound ends it.
  PathMacroValues growing = stateWith("<InstallDir>x", "C:\\PF", "C:\\PF64");
  const std::string grown = expandPathMacros(growing, "<InstallDir>");
  EXPECT_LT(grown.size(), kMacroBufferSize);
  EXPECT_NE(grown.find("<InstallDir>"), std::string::npos);
  // Replaces itself by itself: only the substitution count ends it.
  PathMacroValues same = stateWith("<InstallDir>", "C:\\PF", "C:\\PF64");
  EXPECT_EQ(expandPathMacros(same, "<InstallDir>\\a"), "<InstallDir>\\a");
}

TEST(PathMacros, StopsBeforeTheResultWouldExceed519Characters) {
  const std::string longDir(300, 'd');
  const PathMacroValues state = stateWith(longDir.c_str(), "C:\\PF", "C:\\PF64");
  // The first substitution fits (313 characters), the second would make 602.
  const std::string result = expandPathMacros(state, "<InstallDir>/<InstallDir>");
  EXPECT_EQ(result, longDir + "\\<InstallDir>");
  // Exactly 519 characters fits.
  const std::string dir518(518, 'e');
  const PathMacroValues edge = stateWith(dir518.c_str(), "C:\\PF", "C:\\PF64");
  EXPECT_EQ(expandPathMacros(edge, "<InstallDir>").size(), 519u);
  const std::string dir519(519, 'e');
  const PathMacroValues over = stateWith(dir519.c_str(), "C:\\PF", "C:\\PF64");
  EXPECT_EQ(expandPathMacros(over, "<InstallDir>"), "<InstallDir>");
}

TEST(PathMacros, TooLongTextKeepsItsMacrosButConvertsSlashes) {
  const PathMacroValues state = stateWith("D", "C:\\PF", "C:\\PF64");
  const std::string text = "<InstallDir>/" + std::string(600, 'z');
  EXPECT_EQ(expandPathMacros(state, text), "<InstallDir>\\" + std::string(600, 'z'));
}

TEST(ProgramFolder, EmptyBecomesTheDefaultAndOneBackslashGoes) {
  // A lone backslash ends up empty: the default does not apply to what the removal leaves.
  const MacroCase cases[] = {
      {"", "c:\\Program Files"},
      {"C:\\Program Files\\", "C:\\Program Files"},
      {"C:\\Program Files\\\\", "C:\\Program Files\\"},
      {"D:\\PF", "D:\\PF"},
      {"\\", ""},
  };
  for (const MacroCase& c : cases) {
    char value[kPathBufferSize] = {};
    std::snprintf(value, sizeof value, "%s", c.text);
    settleProgramFolder(value, sizeof value);
    EXPECT_STREQ(value, c.expected) << c.text;
  }
}

TEST(ProgramFolder, UnterminatedBufferIsCutToFit) {
  char value[8];
  // Fills the eighth byte too, leaving no terminator; seven letters remain once one is put in.
  std::memset(value, 'p', sizeof value);
  settleProgramFolder(value, sizeof value);
  EXPECT_STREQ(value, "ppppppp");
}
}  // namespace
