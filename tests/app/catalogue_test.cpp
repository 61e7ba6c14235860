#include <string>

#include <gtest/gtest.h>

#include "catalogue.h"

TEST(Catalogue, ServesTheSelectedVariant) {
  selectCatalogueLanguage(0);
  EXPECT_EQ(loadMessage(9), "Cannot create file %s");
  EXPECT_EQ(loadMessage(15), "Wating user choice...");
  selectCatalogueLanguage(1);
  EXPECT_EQ(loadMessage(9), "Cannot create file %s");
  EXPECT_EQ(loadMessage(29), "Termin\xC3\xA9.");
  selectCatalogueLanguage(2);
  EXPECT_EQ(loadMessage(18), "\xE5\xA4\xA7\xE5\xB0\x8F");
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
