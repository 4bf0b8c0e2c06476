#!/usr/bin/env bash
# scripts/check-layers on a small tree of its own: clean, it passes; with one include that
# points up or sideways, in whichever form it is written, it fails and names the line.
set -euo pipefail
check=$(cd "$(dirname "$0")/../../scripts" && pwd)/check-layers
tree=$(mktemp -d)
trap 'rm -rf "$tree"' EXIT

# A rule, a search that uses it and a game state that uses both: every include points down.
mkdir -p "$tree"/{src/rules,src/engine,src/game,src/ui,app,tools,tests}
printf '#pragma once\n' >"$tree/src/rules/board.h"
printf '#pragma once\n' >"$tree/src/game/game_state.h"
printf '#include <cstdio>\n#include <vector>\n#include "rules/board.h"\n#include <rules/board.h>\n' \
  >"$tree/src/engine/search.cpp"
printf '#include "game/game_state.h"\n#include "rules/board.h"\n' >"$tree/src/game/game_state.cpp"
printf 'src/engine/search.cpp\nsrc/game/game_state.cpp\n' >"$tree/CMakeLists.txt"
clean=$(cat "$tree/src/engine/search.cpp")

failures=0
expect() {  # NAME WANTED-CODE WANTED-MESSAGE
  local code=0 err
  err=$("$check" "$tree" 2>&1 >/dev/null) || code=$?
  if [ "$code" -ne "$2" ] || ! grep -qF -- "$3" <<<"$err"; then
    echo "FAIL $1: exit $code, wanted $2 and \"$3\"; said: $err" >&2
    failures=$((failures + 1))
  else
    echo "ok   $1"
  fi
}

expect CleanTreePasses 0 ""
# Each plant goes in as line 5 of the engine's file, then is taken out again.
for plant in '#include "game/game_state.h"' '#include <game/game_state.h>' \
  '  #  include <game/game_state.h>' '#include"game/game_state.h"'; do
  printf '%s\n%s\n' "$clean" "$plant" >"$tree/src/engine/search.cpp"
  expect "Upward $plant" 1 "src/engine/search.cpp:5: src/engine may not include game/game_state.h"
  printf '%s\n' "$clean" >"$tree/src/engine/search.cpp"
done
expect CleanAgain 0 ""

# The game's keys come through game/screens.h: a read of the keyboard elsewhere in game/ fails.
gameClean=$(cat "$tree/src/game/game_state.cpp")
printf '%s\nint k = readKey();\n' "$gameClean" >"$tree/src/game/game_state.cpp"
expect GameReadsKeyDirectly 1 "src/game/game_state.cpp:3: game/ reads keys through game/screens.h"
printf '%s\nint k = readGameKey();\n' "$gameClean" >"$tree/src/game/game_state.cpp"
expect GameReadsThroughScreens 0 ""
printf '%s\n' "$gameClean" >"$tree/src/game/game_state.cpp"

[ "$failures" -eq 0 ] || exit 1
