/*
 * Checks the message texts of three language variants: chosen texts character by character,
 * formatted messages with their arguments put in, and each number from 1 to 44 for having a text
 * or none. The selected variant is state that lasts from one call to the next, so a test selects
 * its variant before it loads anything. The tests that walk through the variants go back to 0 at
 * the end, so that later tests do not start in another language.
 */
#include <string>

#include <gtest/gtest.h>

#include "catalogue.h"

namespace {
// The catalogue's numbers run from 1 to 44; these three carry no text.
constexpr unsigned kLastNumber = 44;
constexpr unsigned kNumbersWithoutText[] = {2, 21, 42};

bool isWithoutText(unsigned number) {
  for (unsigned gap : kNumbersWithoutText) {
    if (number == gap) return true;
  }
  return false;
}
}  // namespace

// Texts as the installer shows them, spelling included: they are never corrected.
TEST(Catalogue, ServesEachVariantExactlyAsWritten) {
  const struct {
    int variant;
    unsigned number;
    const char* text;
  } cases[] = {
      {0, kMsgCannotCreateFile, "Cannot create file %s"},
      {0, kMsgWaitingChoice, "Wating user choice..."},
      {0, kMsgUnzipping, "Unziping files..."},
      {0, kMsgRestartPrompt, "Installation done. "},
      {1, kMsgInternetError, "Erreur dans le communication Internet"},
      {1, kMsgCannotCreateFile, "Cannot create file %s"},
      {1, kMsgDone, "Terminé."},
      {1, kMsgRestartPrompt, "Installation terminée. "},
      {1, kMsgCannotLoadLibrary, "Impossible de charger la librarie %s"},
      {2, kMsgColumnSize, "大小"},
      {2, kMsgReallyCancel, "你真的想取消安装吗？"},
      {2, kMsgRestartPrompt, "安装完成 "},
  };
  for (const auto& c : cases) {
    selectCatalogueLanguage(c.variant);
    EXPECT_EQ(loadMessage(c.number), c.text) << "variant " << c.variant << ", message " << c.number;
  }
  selectCatalogueLanguage(0);
}

TEST(Catalogue, FormatsArgumentsInPlaceholderOrder) {
  selectCatalogueLanguage(0);
  EXPECT_EQ(formatMessage(kMsgCannotUnzip, "C:\\w\\data.zip", "*.*", -18), "Cannot unzip file C:\\w\\data.zip (*.*) (error -18)");
  EXPECT_EQ(formatMessage(kMsgInstallingCaption, "Demo", "1.0", "Acme"), "Installing Demo 1.0 (c) Acme");
  EXPECT_EQ(formatMessage(kMsgMemoryError), "Memory allocation error");
}

TEST(Catalogue, UnknownNumbersGiveEmptyText) {
  EXPECT_EQ(loadMessage(kNumbersWithoutText[0]), "");
  // 45, one past the last number, answers just like a gap: with empty text.
  EXPECT_EQ(loadMessage(kLastNumber + 1), "");
}

TEST(Catalogue, EveryNumberFromOneToFortyThreeButTheThreeGapsHasThreeTexts) {
  for (int variant = 0; variant < 3; ++variant) {
    selectCatalogueLanguage(variant);
    for (unsigned number = 1; number <= kLastNumber; ++number) {
      // Compares in both directions: a text that turns up under 21 fails here just as a missing
      // text under 20 does.
      EXPECT_EQ(loadMessage(number).empty(), isWithoutText(number)) << "variant " << variant << ", message " << number;
    }
  }
  selectCatalogueLanguage(0);
}
