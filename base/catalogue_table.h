// The host-side copy of the message catalogue, generated from res/messages.tsv.
#pragma once

struct CatalogueEntry {
  unsigned number;
  const char* text[3];  // English, French, Chinese (Simplified), UTF-8
};

extern const CatalogueEntry kCatalogue[];
extern const unsigned kCatalogueSize;
