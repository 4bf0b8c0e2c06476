// The compiled catalogues, as doviv-msggen writes them from po/*.po (generated/
// message_data.cpp): for each language, its messages sorted by their French bytes.
#pragma once

#include <cstdint>

struct CatalogueEntry {
  const char* french;  // code page 437, not terminated
  uint8_t frenchLength;
  const char* shown;
  uint8_t shownLength;
};

struct Catalogue {
  const char* code;  // "en"
  const CatalogueEntry* entries;
  int count;
};

extern const Catalogue kCatalogues[];
extern const int kCatalogueCount;
