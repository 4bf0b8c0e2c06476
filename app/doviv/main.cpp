// doviv: the game in an SDL window.
#include "game/program.h"
#include "platform/system.h"

int main() {
  int code = runProgram();
  platformExit(code);
}
