// doviv: the game in an SDL window.
#include "game/program.h"
#include "platform/system.h"

#ifdef _WIN32
#include <windows.h>

#include <cstdio>

// A window program has no console of its own: what it prints (the answers to options) goes to
// the console it was started from, unless its output was redirected.
static void useParentConsole() {
  if (!AttachConsole(ATTACH_PARENT_PROCESS)) return;
  if (_fileno(stdout) < 0 || GetStdHandle(STD_OUTPUT_HANDLE) == nullptr)
    std::freopen("CONOUT$", "w", stdout);
  if (_fileno(stderr) < 0 || GetStdHandle(STD_ERROR_HANDLE) == nullptr)
    std::freopen("CONOUT$", "w", stderr);
}
#endif

int main([[maybe_unused]] int argc, [[maybe_unused]] char** argv) {
#ifdef _WIN32
  if (argc > 1) useParentConsole();
#endif
  int code = runProgram();
  platformExit(code);
}
