// doviv in the browser: the game on the page's canvas (src/platform/web/).
#include "game/program.h"
#include "platform/system.h"
#include "platform/web/web_page.h"

int main() {
  StartOptions start;
  // ?seed=N in the page's address plays the game of that seed, as --seed does for the window.
  start.fixedSeed = webAddressSeed(start.seed);
  platformExit(runProgram(start));
}
