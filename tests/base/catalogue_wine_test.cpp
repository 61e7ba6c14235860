// The string tables of the executable, as the system's resource loader serves
// them for the user language of the test run (LANG), against messages.tsv.
#include <windows.h>

#include <cstdio>
#include <string>

#include <gtest/gtest.h>

#include "catalogue.h"
#include "catalogue_table.h"
#include "language_variant.h"

TEST(CatalogueUnderWine, EveryMessageLoadsInTheUserLanguage) {
  const int variant = expectedVariant();
  for (unsigned i = 0; i < kCatalogueSize; ++i) {
    const CatalogueEntry& entry = kCatalogue[i];
    const std::wstring expected = widen(entry.text[variant]);
    const std::string narrowText = loadMessage(entry.number);
    EXPECT_EQ(narrowText, toThreadAnsi(expected)) << "message " << entry.number;
    // The user language's code page holds every character: nothing turned into '?'.
    EXPECT_EQ(fromCodePage(CP_THREAD_ACP, narrowText.c_str()), expected)
        << "message " << entry.number << " in code page " << GetACP();
    EXPECT_EQ(loadMessageWide(entry.number), expected) << "message " << entry.number;
  }
}

TEST(CatalogueUnderWine, NumbersWithoutTextLoadEmpty) {
  for (unsigned number : {2u, 21u, 42u, 45u}) EXPECT_EQ(loadMessage(number), "") << number;
}

TEST(CatalogueUnderWine, RestartPromptTextKeepsItsTrailingBlank) {
  const std::wstring text = loadMessageWide(kMsgRestartPrompt);
  ASSERT_FALSE(text.empty());
  EXPECT_EQ(text.back(), L' ');
}

TEST(CatalogueUnderWine, FormatsWithArgumentsInPlaceholderOrder) {
  char expected[512];
  std::snprintf(expected, sizeof expected, loadMessage(kMsgCannotUnzip).c_str(), "C:\\t\\data.zip", "*.*", -3);
  EXPECT_EQ(formatMessage(kMsgCannotUnzip, "C:\\t\\data.zip", "*.*", -3), expected);
  EXPECT_NE(formatMessage(kMsgCannotUnzip, "C:\\t\\data.zip", "*.*", -3).find("-3"), std::string::npos);
}
