// The catalogue lookup: the French texts stay as they are, the other languages' come from the
// compiled catalogues, and a message's placeholder is filled in either.
#include "platform/catalogue.h"

#include <gtest/gtest.h>

#include <string>

namespace {

std::string shown(const Text& t) {
  return std::string(t.view());
}

class Catalogue : public testing::Test {
 protected:
  void TearDown() override { setLanguage(kSourceLanguage); }
};

TEST_F(Catalogue, FrenchIsTheSourceAndEnglishItsCatalogue) {
  const int english = languageForCode("en");
  ASSERT_GT(english, 0);
  EXPECT_EQ(currentLanguage(), kSourceLanguage);
  EXPECT_EQ(shown(tr("QUI COMMENCE ?  Taper S ou N")), "QUI COMMENCE ?  Taper S ou N");
  setLanguage(english);
  EXPECT_EQ(shown(tr("QUI COMMENCE ?  Taper S ou N")), "WHO PLAYS FIRST ?  Type S or N");
  EXPECT_EQ(shown(trIn(kSourceLanguage, "QUI COMMENCE ?  Taper S ou N")),
            "QUI COMMENCE ?  Taper S ou N");
  // A text no catalogue holds shows as it is written.
  EXPECT_EQ(shown(tr("Pas dans le catalogue")), "Pas dans le catalogue");
  // Out of range: French.
  setLanguage(languageCount());
  EXPECT_EQ(currentLanguage(), kSourceLanguage);
}

// Code page 437 both ways: the French bytes are looked up, the English bytes are drawn.
TEST_F(Catalogue, AccentedTextsAreLookedUpInCodePage437) {
  const int english = languageForCode("en");
  const Text french = tr("4. Accès aux conseils :");
  EXPECT_EQ(french[6], 0x8A);  // è
  EXPECT_EQ(shown(trIn(english, "4. Accès aux conseils :")), "4. Clues :");
  const Text marker = trIn(english, "Coup n° %d - Déplacer le repère « σ » et valider", 12);
  EXPECT_EQ(shown(marker), "Move 12 - Place the marker  \xE5  and press Enter");
}

TEST_F(Catalogue, PlaceholdersAreFilled) {
  const int english = languageForCode("en");
  EXPECT_EQ(shown(tr("Coup %d  -  Recherche  NORD", 197)), "Coup 197  -  Recherche  NORD");
  EXPECT_EQ(shown(trIn(english, "Coup %d  -  Recherche  NORD", -3)), "Move -3  -  NORTH thinking");
  EXPECT_EQ(shown(tr(" S niv %d ", 7)), " S niv 7 ");
  setLanguage(english);
  EXPECT_EQ(shown(tr(" S niv %d ", 7)), " S lvl 7 ");
  EXPECT_EQ(shown(tr("LA PARTIE EST GAGNEE PAR %s", cp437("PAUL"))), "THE GAME IS WON BY PAUL");
  // %% is a %, and a placeholder with nothing to fill it stands as its letter.
  setLanguage(kSourceLanguage);
  EXPECT_EQ(shown(tr("100%% %s %d", 5)), "100% s 5");
}

TEST_F(Catalogue, LanguagesByCodeTagOrLocale) {
  const int english = languageForCode("en");
  struct Case {
    const char* code;
    int language;
  };
  const Case cases[] = {
      {"fr", kSourceLanguage},
      {"en", english},
      {"EN", english},
      {"en_GB.UTF-8", english},
      {"en-US", english},
      {"en@euro", english},
      {"fr_CA", 0},
      {"de", -1},
      {"", -1},
      {"e", -1},
      {"english", -1},
      {"_en", -1},
  };
  for (const Case& c : cases) EXPECT_EQ(languageForCode(c.code), c.language) << c.code;
  EXPECT_STREQ(languageCode(kSourceLanguage), "fr");
  EXPECT_STREQ(languageCode(english), "en");
}

}  // namespace
