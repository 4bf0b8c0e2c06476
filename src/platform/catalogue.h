// The texts the player reads, in the language chosen at the start. French is the source: a
// message is written in French where it is shown, and every other language's text comes
// from its catalogue (po/LANG.po), converted to code page 437 and compiled in as a table by
// doviv-msggen. Nothing is read at run time.
#pragma once

#include <string_view>

#include "platform/text.h"

// A French text to be shown in the player's language: a literal given to tr(), or msg("...")
// where a table holds it (both are what xgettext looks for). Converted at compile time.
struct Message {
  Text french;
  consteval Message(const char* utf8) : french(cp437(std::string_view(utf8))) {}
};
consteval Message msg(const char* utf8) {
  return Message(utf8);
}

// The message in the language in force; the French text itself while French is.
Text tr(const Message& message);
// A message built with a number or a text: its one placeholder (%d, %s) filled. "%%" is a %.
Text tr(const Message& message, long number);
Text tr(const Message& message, const Text& text);
// The same in a given language, for the tools that read the texts of every language.
Text trIn(int language, const Message& message);
Text trIn(int language, const Message& message, long number);

// The languages: 0 is French, the source; then one for each catalogue, by its code.
constexpr int kSourceLanguage = 0;
int languageCount();
const char* languageCode(int language);
// The language of a code ("en", also "en_GB.UTF-8", "en-US"); -1 when there is none.
int languageForCode(std::string_view code);
// Set once at the start (runProgram); kSourceLanguage until then.
void setLanguage(int language);
int currentLanguage();
