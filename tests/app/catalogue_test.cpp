#include <string>

#include <gtest/gtest.h>

#include "catalogue.h"

// Texts as the installer shows them, spelling included: they are never corrected.
TEST(Catalogue, ServesEachVariantExactlyAsWritten) {
  const struct {
    int variant;
    unsigned number;
    const char* text;
  } cases[] = {
      {0, 9, "Cannot create file %s"},
      {0, 15, "Wating user choice..."},
      {0, 25, "Unziping files..."},
      {0, 40, "Installation done. "},
      {1, 1, "Erreur dans le communication Internet"},
      {1, 9, "Cannot create file %s"},
      {1, 29, "Terminé."},
      {1, 40, "Installation terminée. "},
      {1, 41, "Impossible de charger la librarie %s"},
      {2, 18, "大小"},
      {2, 20, "你真的想取消安装吗？"},
      {2, 40, "安装完成 "},
  };
  for (const auto& c : cases) {
    selectCatalogueLanguage(c.variant);
    EXPECT_EQ(loadMessage(c.number), c.text) << "variant " << c.variant << ", message " << c.number;
  }
  selectCatalogueLanguage(0);
}

TEST(Catalogue, FormatsArgumentsInPlaceholderOrder) {
  selectCatalogueLanguage(0);
  EXPECT_EQ(formatMessage(11, "C:\\w\\data.zip", "*.*", -18), "Cannot unzip file C:\\w\\data.zip (*.*) (error -18)");
  EXPECT_EQ(formatMessage(14, "Demo", "1.0", "Acme"), "Installing Demo 1.0 (c) Acme");
  EXPECT_EQ(formatMessage(7), "Memory allocation error");
}

TEST(Catalogue, UnknownNumbersGiveEmptyText) {
  EXPECT_EQ(loadMessage(2), "");
  EXPECT_EQ(loadMessage(44), "");
}

TEST(Catalogue, EveryNumberFromOneToFortyThreeButTheThreeGapsHasThreeTexts) {
  for (int variant = 0; variant < 3; ++variant) {
    selectCatalogueLanguage(variant);
    for (unsigned number = 1; number <= 43; ++number) {
      const bool gap = number == 2 || number == 21 || number == 42;
      EXPECT_EQ(loadMessage(number).empty(), gap) << "variant " << variant << ", message " << number;
    }
  }
  selectCatalogueLanguage(0);
}
