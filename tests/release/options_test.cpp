// The game's command line, case by case: what each argv starts, and what is refused.
#include "options.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/catalogue.h"
#include "platform/quoted.h"

namespace {

// One command line and what it must give. The defaults let a row stop at the last field that
// matters to it. The fields from fullscreen to seed are compared only when action is Play, and
// errorPart only when it is Usage.
struct OptionsCase {
  std::vector<const char*> args;  // after the program's name
  OptionsAction action;
  bool fullscreen = false;
  int width = 0;
  int height = 0;
  bool mute = false;
  bool fixedSeed = false;
  uint64_t seed = 0;
  const char* errorPart = "";  // a piece of the reason for a refusal
};

// Puts a program name in front, because the arguments proper start at argv[1]. No null pointer
// follows the last entry, so argc alone marks the end.
ProgramOptions parse(const std::vector<const char*>& args) {
  std::vector<const char*> argv{"doviv"};
  argv.insert(argv.end(), args.begin(), args.end());
  return parseOptions(static_cast<int>(argv.size()), argv.data());
}

// Builds the label that a failing case shows, with the arguments passed through quotedText and
// separated by spaces.
std::string joined(const std::vector<const char*>& args) {
  std::string text;
  for (const char* a : args) text += std::string(text.empty() ? "" : " ") + quotedText(a);
  return text;
}

using enum OptionsAction;

// The rows pin limits and order. A window side runs from 1 to 16384, and the largest seed is
// UINT64_MAX, with the next number up refused. Of two seeds the later wins. Arguments count from
// left to right: "--help --bogus" gives Help, while "--mute --bogus --help" stops at the unknown
// option. The word after --seed is taken as its value even when it starts with a dash, so "-1" is
// reported as a bad number and not as an unknown option.
const OptionsCase kCases[] = {
    {{}, Play},
    {{"--help"}, Help},
    {{"-h"}, Help},
    {{"--version"}, Version},
    {{"--help", "--bogus"}, Help},
    {{"--fullscreen"}, Play, true},
    {{"--mute"}, Play, false, 0, 0, true},
    {{"--window", "800x600"}, Play, false, 800, 600},
    {{"--window=1x1"}, Play, false, 1, 1},
    {{"--window", "16384x16384"}, Play, false, 16384, 16384},
    {{"--seed", "0"}, Play, false, 0, 0, false, true, 0},
    {{"--seed=42"}, Play, false, 0, 0, false, true, 42},
    {{"--seed", "18446744073709551615"}, Play, false, 0, 0, false, true, UINT64_MAX},
    {{"--fullscreen", "--window", "640x480", "--mute", "--seed", "7"},
     Play,
     true,
     640,
     480,
     true,
     true,
     7},
    {{"--seed", "1", "--seed", "2"}, Play, false, 0, 0, false, true, 2},
    // Refused: usage on standard error, exit 2.
    {{"--bogus"}, Usage, false, 0, 0, false, false, 0, "unknown option \"--bogus\""},
    {{"extra"}, Usage, false, 0, 0, false, false, 0, "unknown option \"extra\""},
    {{"-"}, Usage, false, 0, 0, false, false, 0, "unknown option"},
    {{"--mute=yes"}, Usage, false, 0, 0, false, false, 0, "\"--mute\" takes no value"},
    {{"--window"}, Usage, false, 0, 0, false, false, 0, "--window needs a value"},
    {{"--window", "0x0"}, Usage, false, 0, 0, false, false, 0, "--window takes"},
    {{"--window", "640x0"}, Usage, false, 0, 0, false, false, 0, "--window takes"},
    {{"--window", "99999999999x3"}, Usage, false, 0, 0, false, false, 0, "not \"99999999999x3\""},
    {{"--window", "16385x600"}, Usage, false, 0, 0, false, false, 0, "--window takes"},
    {{"--window", "800"}, Usage, false, 0, 0, false, false, 0, "--window takes"},
    {{"--window", "800x"}, Usage, false, 0, 0, false, false, 0, "--window takes"},
    {{"--window", "x600"}, Usage, false, 0, 0, false, false, 0, "--window takes"},
    {{"--window", "800x600x2"}, Usage, false, 0, 0, false, false, 0, "--window takes"},
    {{"--window", "-800x600"}, Usage, false, 0, 0, false, false, 0, "--window takes"},
    {{"--window", "800X600"}, Usage, false, 0, 0, false, false, 0, "--window takes"},
    {{"--window="}, Usage, false, 0, 0, false, false, 0, "--window takes"},
    {{"--seed"}, Usage, false, 0, 0, false, false, 0, "--seed needs a value"},
    {{"--mute", "--seed"}, Usage, false, 0, 0, false, false, 0, "--seed needs a value"},
    {{"--seed", "-1"}, Usage, false, 0, 0, false, false, 0, "--seed takes a number"},
    {{"--seed", "+1"}, Usage, false, 0, 0, false, false, 0, "--seed takes a number"},
    {{"--seed", ""}, Usage, false, 0, 0, false, false, 0, "--seed takes a number"},
    {{"--seed", "12ab"}, Usage, false, 0, 0, false, false, 0, "not \"12ab\""},
    {{"--seed", "18446744073709551616"}, Usage, false, 0, 0, false, false, 0, "--seed takes"},
    {{"--seed", "0x10"}, Usage, false, 0, 0, false, false, 0, "--seed takes a number"},
    // What the player typed comes back printable: no escape sequence reaches the terminal.
    {{"--seed", "\x1b[2J"}, Usage, false, 0, 0, false, false, 0, "not \"\\x1B[2J\""},
    {{"\x1b]0;title\x07"}, Usage, false, 0, 0, false, false, 0, "\"\\x1B]0;title\\x07\""},
    {{"--mute", "--bogus", "--help"}, Usage, false, 0, 0, false, false, 0, "\"--bogus\""},
};

TEST(Options, EachCommandLineStartsWhatItSays) {
  for (const OptionsCase& c : kCases) {
    SCOPED_TRACE(joined(c.args));
    ProgramOptions o = parse(c.args);
    EXPECT_EQ(o.action, c.action);
    // A refusal is matched on a piece of its reason, so the rest of the wording can change. The
    // other fields are not compared for a refused command line.
    if (c.action == Usage) {
      EXPECT_NE(o.error.find(c.errorPart), std::string::npos) << o.error;
      continue;
    }
    EXPECT_EQ(o.error, "");
    // Help and Version must leave the error empty, but their window, sound and seed fields are not
    // checked.
    if (c.action != Play) continue;
    EXPECT_EQ(o.fullscreen, c.fullscreen);
    EXPECT_EQ(o.windowWidth, c.width);
    EXPECT_EQ(o.windowHeight, c.height);
    EXPECT_EQ(o.mute, c.mute);
    EXPECT_EQ(o.fixedSeed, c.fixedSeed);
    EXPECT_EQ(o.seed, c.seed);
  }
}

// --lang names a language of the catalogues exactly; anything else is a bad command line.
TEST(Options, LangTakesTheGamesLanguages) {
  const int english = languageForCode("en");
  // Must be positive, so that English cannot be mistaken for the -1 that a command line without
  // --lang gives.
  ASSERT_GT(english, 0);
  EXPECT_EQ(parse({"--lang", "en"}).language, english);
  EXPECT_EQ(parse({"--lang=fr"}).language, kSourceLanguage);
  // -1 says that no language was asked for, which differs from asking for French.
  EXPECT_EQ(parse({}).language, -1);
  EXPECT_EQ(parse({"--lang", "fr", "--lang", "en"}).language, english);
  // Upper case, a region suffix, an empty value and the language's full name all fail, since the
  // match is on the exact code.
  for (const char* bad : {"xx", "EN", "en_GB", "", "english"}) {
    SCOPED_TRACE(bad);
    const ProgramOptions o = parse({"--lang", bad});
    EXPECT_EQ(o.action, Usage);
    EXPECT_NE(o.error.find("--lang takes fr, en"), std::string::npos) << o.error;
    // One line: the reason, then the usage.
    EXPECT_EQ(o.error.find('\n'), std::string::npos);
  }
  // A missing value has its own message, unlike the empty string above, which counts as a value
  // and is refused with the list of languages.
  EXPECT_EQ(parse({"--lang"}).error, "--lang needs a value");
}

// The variables that are set for one case, and the code of the language they must lead to. A
// variable not listed counts as unset.
struct EnvironmentCase {
  std::vector<std::pair<const char*, const char*>> set;
  const char* language;
};

// gettext's order: LANGUAGE's list unless the locale is C, then LC_ALL, LC_MESSAGES, LANG;
// French, silently, for anything the game does not have.
TEST(Options, TheEnvironmentChoosesTheLanguage) {
  // In LANGUAGE the first entry the game has wins: "de:en" gives English even with a French LANG,
  // "de:it" has no match and leaves the choice to LANG, and the empty entries of "::en_GB:" are
  // skipped. With no locale variable set, LANGUAGE is ignored just as under C. An empty LC_ALL
  // counts as unset. Region, encoding and "@" suffixes do not matter, so "en_GB.UTF-8" and
  // "en@euro" both mean English.
  const EnvironmentCase cases[] = {
      {{}, "fr"},
      {{{"LANG", "en_GB.UTF-8"}}, "en"},
      {{{"LANG", "en_US"}}, "en"},
      {{{"LANG", "de_DE.UTF-8"}}, "fr"},
      {{{"LANG", "fr_FR.UTF-8"}, {"LC_MESSAGES", "en_US.UTF-8"}}, "en"},
      {{{"LANG", "en_US.UTF-8"}, {"LC_MESSAGES", "fr_CA"}}, "fr"},
      {{{"LC_ALL", "en_IE.UTF-8"}, {"LC_MESSAGES", "fr_FR"}, {"LANG", "fr_FR"}}, "en"},
      {{{"LC_ALL", ""}, {"LANG", "en_AU"}}, "en"},
      {{{"LANGUAGE", "de:en"}, {"LANG", "fr_FR.UTF-8"}}, "en"},
      {{{"LANGUAGE", "fr:en"}, {"LANG", "en_US.UTF-8"}}, "fr"},
      {{{"LANGUAGE", "de:it"}, {"LANG", "en_US.UTF-8"}}, "en"},
      {{{"LANGUAGE", "en"}, {"LANG", "C"}}, "fr"},
      {{{"LANGUAGE", "en"}}, "fr"},
      {{{"LANGUAGE", "en"}, {"LC_ALL", "C.UTF-8"}}, "fr"},
      {{{"LANG", "POSIX"}}, "fr"},
      {{{"LANG", "en@euro"}}, "en"},
      {{{"LANGUAGE", "::en_GB:"}, {"LANG", "de_DE"}}, "en"},
  };
  for (const EnvironmentCase& c : cases) {
    // The lambda below captures nothing, so it can convert to a plain function pointer. It reaches
    // the case through this static, which a lambda may use without capturing it. The assignment is
    // kept apart from the initializer, which runs only once, so that every case gets its own
    // variables.
    static const std::vector<std::pair<const char*, const char*>>* current = nullptr;
    current = &c.set;
    std::string shown;
    for (const auto& [name, value] : c.set) shown += std::string(name) + "=" + value + " ";
    SCOPED_TRACE(shown);
    const int lang = languageFromEnvironment([](const char* name) -> const char* {
      for (const auto& [key, value] : *current)
        if (std::string(key) == name) return value;
      // Null means unset, as with getenv. A variable set to an empty string is returned as ""
      // instead, so both situations are covered.
      return nullptr;
    });
    EXPECT_STREQ(languageCode(lang), c.language);
  }
}

TEST(Options, UsageNamesEveryOption) {
  std::string usage = usageText();
  for (const char* option :
       {"--fullscreen", "--window WxH", "--mute", "--seed N", "--lang LANG", "--help", "--version"})
    EXPECT_NE(usage.find(option), std::string::npos) << option;
  // The text ends its own last line, so a caller can print it as it is.
  EXPECT_EQ(usage.back(), '\n');
}

}  // namespace
