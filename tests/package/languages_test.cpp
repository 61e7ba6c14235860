#include <gtest/gtest.h>

#include "languages.h"

namespace {
TEST(LanguageTables, HaveTheirFixedShape) {
  EXPECT_EQ(kLanguageTable[0].code, 1u);
  EXPECT_STREQ(kLanguageTable[7].languageName, "Ukranian");
  EXPECT_STREQ(kLanguageTable[23].tag, "TC");
  EXPECT_EQ(kLanguageTable[24].code, 2007u);
  EXPECT_EQ(kOfferedLanguages[kOfferedTaiwan].windowsId, 0x7C04);
  EXPECT_EQ(kOfferedLanguages[5].flagIcon, 149u);
  // Every offered code is in the language table.
  for (const OfferedLanguage& offered : kOfferedLanguages) {
    bool found = false;
    for (const LanguageEntry& row : kLanguageTable) found = found || row.code == offered.code;
    EXPECT_TRUE(found) << offered.name;
  }
}

struct MatchCase {
  const char* list;
  uint32_t code;
  bool matches;
};

TEST(LanguageMatches, FollowsTheTagListRule) {
  const MatchCase cases[] = {
      {"", 1, true},           {"", 2007, true},         {"[86][2003]", 86, true},
      {"[86][2003]", 2003, true}, {"[86][2003]", 1, false}, {"[86][2003]", 8, false},
      {"[CH]", 86, true},      {"[CH]", 2006, false},    {"[PO]", 1045, true},
      {"[PO]", 2003, true},    {"[RU]", 16, true},       {"[RU]", 2005, true},
      {"[fi]", 2, true},       {"FR", 5, false},         {"[FRA]", 5, true},
      {"[fr]", 5, true},       {"[5][GE]", 5, true},     {"[5][GE]", 4, true},
      {"[5][GE]", 1, false},   {"x[ 5]y", 5, true},      {"[F", 5, false},
      {"[", 5, false},         {"[5", 5, true},          {"[0]", 1, false},
      {"[-1]", 0xFFFFFFFFu, true}, {"text[6]more", 6, true},
      {"[0000000000005]", 5, true}, {"[ 00000000000000086]", 86, true},
  };
  for (const MatchCase& c : cases)
    EXPECT_EQ(languageMatches(c.list, c.code), c.matches) << c.list << " / " << c.code;
}

struct ResolveCase {
  const char* text;
  uint32_t code;
  const char* expected;
};

TEST(ResolveText, TakesTheFirstMatchingAlternativeWithoutTags) {
  const ResolveCase cases[] = {
      {"Exemples[FR]|Examples", 5, "Exemples"},
      {"Exemples[FR]|Examples", 1, "Examples"},
      {"Exemples[FR]|Examples", 4, "Examples"},
      {"Name[FR]", 5, "Name[FR]"},
      {"Name[FR]", 1, "Name[FR]"},
      {"A[FR]||B", 5, "A"},
      {"A[FR]||B", 1, ""},
      {"A[FR]|B[GE]", 1, "B"},
      {"A[FR]|B[GE]", 4, "B"},
      {"Exemples[FR]|Beispiele[GE]|Examples", 4, "Beispiele"},
      {"Plain|Other", 5, "Other"},  // untagged alternatives match nothing
      {"A[FR]|", 1, ""},
      {"A[5] tail|B", 5, "A"},
  };
  for (const ResolveCase& c : cases) {
    std::string text = c.text;
    resolveText(text, c.code);
    EXPECT_EQ(text, c.expected) << c.text << " / " << c.code;
  }
}

// Positions in the box are returned; these tests name them by offered index.
std::size_t chosenIndex(unsigned mask, uint32_t locale, bool uninstall, uint32_t saved) {
  const std::vector<std::size_t> box = offeredEntries(mask);
  return box[chooseDefaultLanguage(box, locale, uninstall, saved)];
}

constexpr std::size_t kEnglish = 0, kFrench = 1, kChinese = 6, kRussian = 12, kTaiwan = 13, kKorean = 14;

TEST(ChooseDefaultLanguage, UserLanguageAndFallback) {
  EXPECT_EQ(chosenIndex(0, 0x040C, false, 0), kFrench);        // fr-FR
  EXPECT_EQ(chosenIndex(0, 0x080C, false, 0), kFrench);        // fr-BE: primary language only
  EXPECT_EQ(chosenIndex(0, 0x0409, false, 0), kEnglish);       // English has no rule: first entry
  EXPECT_EQ(chosenIndex(0, 0x0419, false, 0), kRussian);
  EXPECT_EQ(chosenIndex(0, 0x0804, false, 0), kChinese);       // zh-CN
  EXPECT_EQ(chosenIndex(0x0002, 0x040C, false, 0), kEnglish);  // French not offered
  EXPECT_EQ(chosenIndex(0x0001, 0x040C, false, 0), kFrench);   // French first: step 4
  EXPECT_EQ(chosenIndex(0x0001, 0x0407, false, 0), 3u);        // German second
}

TEST(ChooseDefaultLanguage, UninstallUsesTheSavedCode) {
  EXPECT_EQ(chosenIndex(0, 0x040C, true, 2005), kRussian);
  EXPECT_EQ(chosenIndex(0, 0x040C, true, 2006), kTaiwan);
  EXPECT_EQ(chosenIndex(0, 0x040C, true, 2007), kKorean);
  EXPECT_EQ(chosenIndex(0, 0x040C, true, 1), kEnglish);
  EXPECT_EQ(chosenIndex(0x2000, 0x040C, true, 2007), kEnglish);  // Korean needs Taiwan offered
}

TEST(ChooseDefaultLanguage, KoreanNeedsTaiwanOffered) {
  EXPECT_EQ(chosenIndex(0, 0x0412, false, 0), kKorean);
  EXPECT_EQ(chosenIndex(0x2000, 0x0412, false, 0), kEnglish);
  EXPECT_EQ(chosenIndex(0x4000, 0x0412, false, 0), kEnglish);
}

TEST(ChooseDefaultLanguage, TraditionalChineseLocalesPreselectTaiwanAfterTheOtherEntries) {
  const unsigned chineseFirst = 0x003F;  // English to Italian hidden
  for (uint32_t locale : {0x0404u, 0x0C04u, 0x1404u, 0x7C04u}) {
    // Chinese comes before Taiwan in the order and takes every Chinese locale.
    EXPECT_EQ(chosenIndex(0, locale, false, 0), kChinese) << std::hex << locale;
    EXPECT_EQ(chosenIndex(0x2000, locale, false, 0), kChinese) << std::hex << locale;
    // With Chinese not offered, or first and so skipped, the Taiwan rule decides.
    EXPECT_EQ(chosenIndex(0x0040, locale, false, 0), kTaiwan) << std::hex << locale;
    EXPECT_EQ(chosenIndex(chineseFirst, locale, false, 0), kTaiwan) << std::hex << locale;
  }
  // zh-CN and zh-SG are Simplified: the first entry, Chinese here.
  EXPECT_EQ(chosenIndex(chineseFirst, 0x0804, false, 0), kChinese);
  EXPECT_EQ(chosenIndex(0x0040, 0x1004, false, 0), kEnglish);
  // In uninstall mode the saved code decides, not the locale.
  EXPECT_EQ(chosenIndex(0, 0x0404, true, 86), kChinese);
}

TEST(ChooseDefaultLanguage, TaiwanInFirstPositionIsTakenByTheFallback) {
  // Only Taiwan and Korean offered: Taiwan sits first, so a Korean user gets Taiwan.
  EXPECT_EQ(chosenIndex(0x1FFF, 0x0412, false, 0), kTaiwan);
}

TEST(WindowsLanguageId, OfOfferedCodesOnly) {
  EXPECT_EQ(windowsLanguageId(1), 9);
  EXPECT_EQ(windowsLanguageId(2006), 0x7C04);
  EXPECT_EQ(windowsLanguageId(2007), 18);
  EXPECT_EQ(windowsLanguageId(2), 0);
}
}  // namespace
