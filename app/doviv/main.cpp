// doviv: the game in an SDL window.
#include <cstdio>
#include <cstdlib>

#include "game/program.h"
#include "options.h"
#include "platform/catalogue.h"
#include "platform/sdl/sdl_options.h"
#include "platform/system.h"
#include "streams.h"
#include "version.h"

#ifdef _WIN32
#include <windows.h>

// A window program has no console of its own: what it prints (the answers to options) goes to
// the console it was started from, unless its output was redirected.
static void useParentConsole() {
  if (!AttachConsole(ATTACH_PARENT_PROCESS)) return;
  if (_fileno(stdout) < 0 || GetStdHandle(STD_OUTPUT_HANDLE) == nullptr)
    std::freopen("CONOUT$", "w", stdout);
  if (_fileno(stderr) < 0 || GetStdHandle(STD_ERROR_HANDLE) == nullptr)
    std::freopen("CONOUT$", "w", stderr);
}

// The user's interface language, as Windows names it ("en-US").
static int windowsLanguage() {
  wchar_t name[LOCALE_NAME_MAX_LENGTH] = {};
  if (!LCIDToLocaleName(MAKELCID(GetUserDefaultUILanguage(), SORT_DEFAULT), name,
                        LOCALE_NAME_MAX_LENGTH, 0))
    return kSourceLanguage;
  char ascii[LOCALE_NAME_MAX_LENGTH] = {};
  for (int i = 0; i + 1 < LOCALE_NAME_MAX_LENGTH && name[i]; ++i)
    ascii[i] = name[i] < 128 ? static_cast<char>(name[i]) : '?';
  const int lang = languageForCode(ascii);
  return lang >= 0 ? lang : kSourceLanguage;
}
#endif

// --lang, or else what the user's system asks for.
static int chosenLanguage(int given) {
  if (given >= 0) return given;
#ifdef _WIN32
  return windowsLanguage();
#else
  return languageFromEnvironment([](const char* name) -> const char* { return std::getenv(name); });
#endif
}

int main(int argc, char** argv) {
#ifdef _WIN32
  if (argc > 1) useParentConsole();
#endif
  cli::checkOutputAtExit("doviv");
  ProgramOptions options = parseOptions(argc, argv);
  switch (options.action) {
    case OptionsAction::Help:
      fputs(usageText(), stdout);
      return 0;
    case OptionsAction::Version:
      printf("doviv %s\n", DOVIV_VERSION);
      return 0;
    case OptionsAction::Usage:
      fprintf(stderr, "doviv: %s\n%s", options.error.c_str(), usageText());
      return 2;
    case OptionsAction::Play:
      break;
  }
  sdlSetWindowOptions(options.fullscreen, options.windowWidth, options.windowHeight);
  StartOptions start;
  start.mute = options.mute;
  start.fixedSeed = options.fixedSeed;
  start.seed = options.seed;
  start.language = chosenLanguage(options.language);
  int code = runProgram(start);
  platformExit(code);
}
