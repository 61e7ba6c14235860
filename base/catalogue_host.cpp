#include "catalogue.h"
#include "catalogue_table.h"

namespace {
int g_variant = 0;

const char* findText(unsigned number) {
  for (unsigned i = 0; i < kCatalogueSize; ++i) {
    if (kCatalogue[i].number == number) return kCatalogue[i].text[g_variant];
  }
  return "";
}
}  // namespace

void selectCatalogueLanguage(int variant) {
  if (variant >= 0 && variant < 3) g_variant = variant;
}

std::string loadMessage(unsigned number) { return findText(number); }
