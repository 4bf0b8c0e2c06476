#include "platform/catalogue.h"

#include <cstring>

#include "platform/catalogue_data.h"

namespace {

int language = kSourceLanguage;

// The pattern of a message in a language: its catalogue's text, or the French one when the
// catalogue has none (the build refuses a catalogue that misses a message).
Text pattern(int lang, const Message& message) {
  if (lang <= kSourceLanguage || lang > kCatalogueCount) return message.french;
  const Catalogue& catalogue = kCatalogues[lang - 1];
  const uint32_t hash = catalogueHash(message.french.view());
  int low = 0, high = catalogue.count;
  while (low < high) {
    const int mid = (low + high) / 2;
    const CatalogueEntry& entry = catalogue.entries[mid];
    if (entry.french == hash) return textFromBytes({entry.shown, entry.shownLength});
    if (entry.french < hash)
      low = mid + 1;
    else
      high = mid;
  }
  return message.french;
}

// The pattern with its placeholder replaced by a number or a text.
Text fill(const Text& pattern, const long* number, const Text* text) {
  Text out;
  for (int i = 0; i < pattern.len; ++i) {
    if (pattern[i] != '%' || i + 1 == pattern.len) {
      out.push(pattern[i]);
      continue;
    }
    const uint8_t kind = pattern[++i];
    if (kind == 'd' && number) {
      appendDecimal(out, *number);
    } else if (kind == 's' && text) {
      out.append(*text);
    } else {
      out.push(kind);  // %% and anything else: the character itself
    }
  }
  return out;
}

}  // namespace

Text tr(const Message& message) {
  return pattern(language, message);
}

Text tr(const Message& message, long number) {
  return fill(pattern(language, message), &number, nullptr);
}

Text tr(const Message& message, const Text& text) {
  return fill(pattern(language, message), nullptr, &text);
}

Text trIn(int lang, const Message& message) {
  return pattern(lang, message);
}

Text trIn(int lang, const Message& message, long number) {
  return fill(pattern(lang, message), &number, nullptr);
}

int languageCount() {
  return 1 + kCatalogueCount;
}

const char* languageCode(int lang) {
  if (lang <= kSourceLanguage || lang > kCatalogueCount) return "fr";
  return kCatalogues[lang - 1].code;
}

int languageForCode(std::string_view code) {
  // The language part of a locale or a tag: up to _ - . or @.
  const size_t end = code.find_first_of("_-.@");
  const std::string_view name = code.substr(0, end);
  if (name.empty()) return -1;
  for (int lang = 0; lang < languageCount(); ++lang) {
    const char* known = languageCode(lang);
    if (name.size() != std::strlen(known)) continue;
    bool same = true;
    for (size_t i = 0; i < name.size(); ++i) {
      const char c = name[i] >= 'A' && name[i] <= 'Z' ? static_cast<char>(name[i] + 32) : name[i];
      same = same && c == known[i];
    }
    if (same) return lang;
  }
  return -1;
}

void setLanguage(int lang) {
  language = lang >= 0 && lang < languageCount() ? lang : kSourceLanguage;
}

int currentLanguage() {
  return language;
}
