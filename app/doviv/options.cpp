/*
 * Turns the command line into a ProgramOptions, picks a language from the environment and builds
 * the usage text. parseOptions walks the arguments once, settles each option's name and value
 * first, then hands the value to a strict parser. The first bad argument ends the walk through
 * refuse, whose result carries only the reason. Nothing is printed here: the caller acts on the
 * action it gets back.
 */
#include "options.h"

#include <cstring>

#include "platform/catalogue.h"
#include "platform/quoted.h"

namespace {

// A decimal number without sign, at most max; false on anything else.
bool parseNumber(const char* s, uint64_t max, uint64_t& value) {
  if (*s == '\0') return false;
  value = 0;
  for (; *s; ++s) {
    if (*s < '0' || *s > '9') return false;
    uint64_t digit = static_cast<uint64_t>(*s - '0');
    // Tested before multiplying, so value never passes max or wraps. With max 16384 and value
    // 1638, a digit 4 gives 16380 / 10 = 1638 and is taken; a digit 5 gives 1637 and is refused.
    if (value > (max - digit) / 10) return false;
    value = value * 10 + digit;
  }
  return true;
}

// "WxH" with both sides from 1 to kMaxWindowSide.
bool parseWindowSize(const char* s, int& width, int& height) {
  const char* cross = std::strchr(s, 'x');
  if (!cross) return false;
  std::string w(s, cross);
  uint64_t wide = 0, high = 0;
  // The split is at the first x, so "800x600x2" fails on "600x2". Zero is refused because 0 x 0 in
  // ProgramOptions means no size was asked for. width and height are written only once both sides
  // hold.
  if (!parseNumber(w.c_str(), kMaxWindowSide, wide) ||
      !parseNumber(cross + 1, kMaxWindowSide, high) || wide == 0 || high == 0)
    return false;
  width = static_cast<int>(wide);
  height = static_cast<int>(high);
  return true;
}

// "fr, en": the languages of the catalogues.
std::string languageList() {
  std::string list;
  for (int lang = 0; lang < languageCount(); ++lang)
    list += std::string(lang ? ", " : "") + languageCode(lang);
  return list;
}

ProgramOptions refuse(std::string why) {
  ProgramOptions refused;
  refused.action = OptionsAction::Usage;
  refused.error = std::move(why);
  return refused;
}

}  // namespace

ProgramOptions parseOptions(int argc, const char* const* argv) {
  ProgramOptions options;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    std::string name = arg;
    const char* value = nullptr;
    size_t equals = arg.find('=');
    // Only arguments starting with "--" are split, so "-h=1" stays whole and ends as an unknown
    // option. "--seed=" gives an empty value, not a null one: it doesn't take the next argument,
    // and parseNumber refuses it.
    if (arg.rfind("--", 0) == 0 && equals != std::string::npos) {
      name = arg.substr(0, equals);
      value = argv[i] + equals + 1;
    }
    bool takesValue = name == "--window" || name == "--seed" || name == "--lang";
    if (!takesValue && value) return refuse(quotedText(name) + " takes no value");
    if (takesValue && !value) {
      if (i + 1 >= argc) return refuse(name + " needs a value");
      // The next argument is taken whatever it looks like: in "--seed --mute", "--mute" is the
      // value, and is refused as a number.
      value = argv[++i];
    }

    if (name == "--help" || name == "-h") {
      options.action = OptionsAction::Help;
      return options;
    } else if (name == "--version") {
      options.action = OptionsAction::Version;
      return options;
    } else if (name == "--fullscreen") {
      options.fullscreen = true;
    } else if (name == "--mute") {
      options.mute = true;
    } else if (name == "--window") {
      if (!parseWindowSize(value, options.windowWidth, options.windowHeight))
        return refuse("--window takes WIDTHxHEIGHT, each from 1 to " +
                      std::to_string(kMaxWindowSide) + ", not " + quotedText(value));
    } else if (name == "--seed") {
      if (!parseNumber(value, UINT64_MAX, options.seed))
        return refuse(std::string("--seed takes a number from 0 to ") + std::to_string(UINT64_MAX) +
                      ", not " + quotedText(value));
      options.fixedSeed = true;
    } else if (name == "--lang") {
      options.language = languageForCode(value);
      // The comparison accepts only the catalogue's exact code, even if languageForCode matches
      // more loosely. The test for a negative index must come first.
      if (options.language < 0 || std::strcmp(value, languageCode(options.language)) != 0)
        return refuse("--lang takes " + languageList() + ", not " + quotedText(value));
    } else {
      return refuse("unknown option " + quotedText(arg));
    }
  }
  return options;
}

int languageFromEnvironment(const char* (*get)(const char* name)) {
  const char* locale = nullptr;
  for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    const char* value = get(name);
    // A variable set to an empty string counts as unset, and the search goes on.
    if (value && *value) {
      locale = value;
      break;
    }
  }
  const bool plain = !locale || !std::strcmp(locale, "C") || !std::strcmp(locale, "POSIX") ||
                     !std::strncmp(locale, "C.", 2);
  const char* list = plain ? nullptr : get("LANGUAGE");
  if (list) {
    for (const char* from = list; *from;) {
      const char* colon = std::strchr(from, ':');
      const size_t length = colon ? static_cast<size_t>(colon - from) : std::strlen(from);
      const int lang = languageForCode(std::string_view(from, length));
      if (lang >= 0) return lang;
      // Steps past the entry and its colon; after the last entry it lands on the closing NUL,
      // which ends the loop.
      from += length + (colon ? 1 : 0);
    }
  }
  const int lang = locale && !plain ? languageForCode(locale) : -1;
  return lang >= 0 ? lang : kSourceLanguage;
}

const char* usageText() {
  // Static, so the pointer returned stays good after the call.
  static const std::string text =
      "usage: doviv [OPTION]...\n"
      "The African sowing game in a window. Without options it starts as it always has.\n"
      "\n"
      "  --fullscreen     start in full screen (Alt+Enter switches back)\n"
      "  --window WxH     open a window of W x H pixels, the picture letterboxed in it\n"
      "  --mute           start with the sound effects off (3. Effets sonores)\n"
      "  --seed N         draw the computer's chances from seed N, to replay a game\n"
      "  --lang LANG      the game's language: " +
      languageList() +
      "\n"
      "                   (by default the environment's: LANGUAGE, LC_ALL, LC_MESSAGES,\n"
      "                   LANG; else fr)\n"
      "  -h, --help       show this help and exit\n"
      "  --version        show the version and exit\n";
  return text.c_str();
}
