// doviv in the browser: the game on the page's canvas (src/platform/web/), or, on a page
// opened from a host's two-screen link, the screen that shows the host's game.
#include "game/program.h"
#include "platform/keyboard.h"
#include "platform/system.h"
#include "platform/web/web_page.h"
#include "ui/screen.h"
#include "version.h"

int main() {
  if (webOpenedFromLink()) {
    // Taps name the parts of the game's screen, as they would on the host's page.
    setTapTargets(tapTargetAt);
    runScreenTerminal();
  }
  StartOptions start;
  // ?seed=N in the page's address plays the game of that seed, as --seed does for the window.
  start.fixedSeed = webAddressSeed(start.seed);
  start.language = webPageLanguage();
  // The run keeps a journal, so that a page reloaded or discarded resumes it.
  start.version = DOVIV_VERSION;
  platformExit(runProgram(start));
}
