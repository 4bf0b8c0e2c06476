// doviv: the game in an SDL window.
#include <cstdio>

#include "game/program.h"
#include "options.h"
#include "platform/sdl/sdl_options.h"
#include "platform/system.h"
#include "version.h"

int main(int argc, char** argv) {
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
  int code = runProgram(start);
  platformExit(code);
}
