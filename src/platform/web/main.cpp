// doviv in the browser: the game on the page's canvas.
#include "game/program.h"
#include "platform/system.h"

int main() {
  platformExit(runProgram());
}
