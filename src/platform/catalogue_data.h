// The compiled catalogues, as doviv-msggen writes them from po/*.po (generated/
// message_data.cpp): for each language, its messages by the hash of their French text,
// in its order (the generator refuses two French texts of one hash).
#pragma once

#include <cstdint>
#include <string_view>

struct CatalogueEntry {
  uint32_t french;    // catalogueHash of the French text, in code page 437
  const char* shown;  // code page 437, not terminated
  uint8_t shownLength;
};

// FNV-1a over the bytes: the French texts are known by it, so that they are not stored twice.
constexpr uint32_t catalogueHash(std::string_view bytes) {
  uint32_t hash = 2166136261u;
  for (const char c : bytes) hash = (hash ^ static_cast<uint8_t>(c)) * 16777619u;
  return hash;
}

struct Catalogue {
  const char* code;  // "en"
  const CatalogueEntry* entries;
  int count;
};

extern const Catalogue kCatalogues[];
extern const int kCatalogueCount;
