#!/usr/bin/env bash
# The release as its users get it, from a built tree:
#   - the version in each state of a checkout, re-read at every build;
#   - `cmake --install` into a temporary prefix: every file, no more, checked for what it is;
#     the programs' --version; the desktop entry, the metainfo, the manual pages and the
#     changelog through Debian's own validators; uninstall removes exactly what was installed;
#   - the command line of the built game: --help, --version, a refused option, and in a
#     window on a private Xvfb, --window WxH and --fullscreen;
#   - the Debian package: its control fields, lintian without errors, and the same files as
#     the install;
#   - with CI=true, the real thing: apt-get install of the package, the installed game's
#     --version and window, apt-get purge leaving nothing; a trap purges it whatever happens.
#   tests/release/release_test.sh BUILD_DIR
set -uo pipefail

build=$(cd "$1" && pwd)
source_dir=$(cd "$(dirname "$0")/../.." && pwd)
work=$(mktemp -d "${TMPDIR:-/tmp}/doviv-release.XXXXXX")
failures=0
xvfb_pid=""
wm_pid=""
game_pid=""
package_installed_here=0
# apt-get needs root: sudo on a CI machine that runs the tests as a user.
sudo=""
[ "$(id -u)" -ne 0 ] && sudo="sudo -n"

fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}
pass() { echo "ok: $*"; }
check() {  # check "what" command...
  local what=$1
  shift
  if "$@" >"$work/out.txt" 2>&1; then pass "$what"; else
    fail "$what"
    sed 's/^/    /' "$work/out.txt" | head -40
  fi
}

cleanup() {
  [ -n "$game_pid" ] && kill -KILL "$game_pid" 2>/dev/null
  [ -n "$wm_pid" ] && kill -TERM "$wm_pid" 2>/dev/null
  [ -n "$xvfb_pid" ] && kill -TERM "$xvfb_pid" 2>/dev/null
  if [ "$package_installed_here" = 1 ] && dpkg-query -W -f='${Status}' doviv 2>/dev/null |
    grep -q "installed"; then
    echo "cleanup: purging the doviv package"
    $sudo env DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=600 purge -y -qq doviv \
      >/dev/null 2>&1
  fi
  # cpack rewrote the build's install manifest: give back the one `make install` left.
  if [ -f "$work/manifest.saved" ]; then cp "$work/manifest.saved" "$build/install_manifest.txt"
  elif [ -f "$work/manifest.none" ]; then rm -f "$build/install_manifest.txt"; fi
  rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

version=$(sed -n 's/^set(DOVIV_VERSION "\(.*\)")$/\1/p' "$build/generated/version.cmake")
release=$(sed -n 's/^project(doviv VERSION \([0-9.]*\).*/\1/p' "$source_dir/CMakeLists.txt")
[ -n "$version" ] || { echo "no version in $build/generated/version.cmake"; exit 1; }
echo "version $version (release $release)"

programs=(doviv doviv-headless doviv-analyze doviv-bench doviv-replay-summary)
icon_sizes=(16 32 48 64 128 256)
app_id=$(sed -n 's/^DOVIV_APP_ID:STRING=//p' "$build/CMakeCache.txt")

# ---- the version: what each state of a checkout makes of it, re-read at every build without
# configuring again. A small project with the version rules alone, on a checkout of its own.
mini="$work/mini"
mkdir -p "$mini/cmake"
cp "$source_dir"/cmake/{version.cmake,describe-version.cmake,version.h.in} "$mini/cmake/"
printf '%s\n' 'cmake_minimum_required(VERSION 3.20)' 'project(mini VERSION 1.0.0 LANGUAGES NONE)' \
  'include(cmake/version.cmake)' >"$mini/CMakeLists.txt"
echo one >"$mini/file"
cmake -S "$mini" -B "$work/mini-build" >"$work/mini.txt" 2>&1 || cat "$work/mini.txt"
version_built() {  # version_built EXPECTED: builds, then compares the header's version
  cmake --build "$work/mini-build" --target doviv-version >"$work/mini.txt" 2>&1 ||
    { cat "$work/mini.txt"; return 1; }
  local got
  got=$(sed -n 's/^#define DOVIV_VERSION "\(.*\)"$/\1/p' "$work/mini-build/generated/version.h")
  [ "$got" = "$1" ] || { echo "got '$got', expected '$1'"; return 1; }
}
git_in() { git -C "$mini" -c user.name=t -c user.email=t@example.org "$@" >/dev/null 2>&1; }
check "a source tree without .git shows the plain version" version_built 1.0.0
git_in init -q && git_in add file CMakeLists.txt cmake && git_in commit -qm one
hash=$(git -C "$mini" rev-parse --short HEAD)
check "a checkout without a tag appends its commit" version_built "1.0.0+g$hash"
stamp=$(stat -c %y "$work/mini-build/generated/version.h")
check "an unchanged version leaves the header alone" bash -c "
  cmake --build '$work/mini-build' --target doviv-version >/dev/null &&
  [ \"\$(stat -c %y '$work/mini-build/generated/version.h')\" = '$stamp' ]"
git_in tag v1.0.0
check "a clean checkout on v1.0.0 shows the plain version" version_built 1.0.0
echo two >"$mini/file"
check "an edited checkout on v1.0.0 says so" version_built 1.0.0+dirty
git_in commit -qam two
hash=$(git -C "$mini" rev-parse --short HEAD)
check "a commit after v1.0.0 appends the count and the commit" version_built "1.0.0+1.g$hash"
echo three >"$mini/file"
check "... and says when it is edited" version_built "1.0.0+1.g$hash.dirty"

# Every file the install must write, relative to the prefix.
expected_files() {
  for p in "${programs[@]}"; do echo "bin/$p"; done
  echo "share/applications/doviv.desktop"
  for n in "${icon_sizes[@]}"; do echo "share/icons/hicolor/${n}x${n}/apps/doviv.png"; done
  echo "share/metainfo/$app_id.metainfo.xml"
  echo "share/man/man6/doviv.6.gz"
  for p in "${programs[@]:1}"; do echo "share/man/man1/$p.1.gz"; done
  echo "share/doc/doviv/copyright"
  echo "share/doc/doviv/changelog.gz"
}
expected_files | sort >"$work/expected.txt"

# Keeps the build's install manifest from the test's own installs.
if [ -f "$build/install_manifest.txt" ]; then cp "$build/install_manifest.txt" "$work/manifest.saved"
else touch "$work/manifest.none"; fi

# ---- the install into a temporary prefix
prefix="$work/prefix"
mkdir -p "$prefix/bin" "$prefix/share/doc/other"
echo "not ours" >"$prefix/bin/other-program"
echo "not ours" >"$prefix/share/doc/other/README"
check "cmake --install into a temporary prefix" cmake --install "$build" --prefix "$prefix"
(cd "$prefix" && find . \( -type f -o -type l \) ! -name other-program ! -path ./share/doc/other/README |
  sed 's|^\./||' | sort) >"$work/installed.txt"
check "the install writes exactly the expected files" diff -u "$work/expected.txt" "$work/installed.txt"

for p in "${programs[@]}"; do
  check "bin/$p is an executable ELF file" \
    bash -c "[ -x '$prefix/bin/$p' ] && file -b '$prefix/bin/$p' | grep -q '^ELF'"
done
for p in "${programs[@]}"; do
  check "$p --version prints '$p $version'" \
    bash -c "out=\$('$prefix/bin/$p' --version) && [ \"\$out\" = '$p $version' ] || { echo \"got: \$out\"; false; }"
done
for n in "${icon_sizes[@]}"; do
  check "the ${n}x${n} icon is a ${n} x ${n} PNG" \
    bash -c "file -b '$prefix/share/icons/hicolor/${n}x${n}/apps/doviv.png' | grep -q '^PNG image data, $n x $n,'"
done
check "desktop-file-validate" desktop-file-validate "$prefix/share/applications/doviv.desktop"
check "the desktop entry is a game in French and English" bash -c "
  f='$prefix/share/applications/doviv.desktop'
  grep -qx 'Categories=Game;BoardGame;' \$f && grep -q '^Name=' \$f && grep -q '^Name\[fr\]=' \$f &&
  grep -q '^Comment=' \$f && grep -q '^Comment\[fr\]=' \$f && grep -qx 'Exec=doviv' \$f &&
  grep -qx 'Icon=doviv' \$f"
check "appstreamcli validate --no-net" \
  appstreamcli validate --no-net "$prefix/share/metainfo/$app_id.metainfo.xml"
check "the metainfo names the release $release, the MIT licence and a screenshot" bash -c "
  f='$prefix/share/metainfo/$app_id.metainfo.xml'
  grep -q '<release version=\"$release\" date=\"[0-9-]*\">' \$f &&
  grep -q '<project_license>MIT</project_license>' \$f && grep -q '<screenshot type=\"default\">' \$f &&
  grep -q 'docs/board.png</image>' \$f && grep -q '<launchable type=\"desktop-id\">doviv.desktop<' \$f"
for page in "$prefix"/share/man/man*/*.gz; do
  name=$(basename "$page")
  check "man renders $name without a warning" bash -c "
    MANWIDTH=80 man --warnings -l '$page' >'$work/page.txt' 2>'$work/page.err'
    [ ! -s '$work/page.err' ] || { cat '$work/page.err'; false; }
    grep -q '^NAME' '$work/page.txt' && grep -q '^SYNOPSIS' '$work/page.txt'"
done
check "man pages and changelog are compressed with gzip -9" bash -c "
  for f in '$prefix'/share/man/man*/*.gz '$prefix/share/doc/doviv/changelog.gz'; do
    gzip -t \"\$f\" && [ \"\$(od -An -tx1 -j8 -N1 \"\$f\" | tr -d ' ')\" = 02 ] || { echo \$f; exit 1; }
  done"
check "the changelog's newest entry is this build's version" bash -c "
  zcat '$prefix/share/doc/doviv/changelog.gz' >'$work/changelog'
  [ \"\$(dpkg-parsechangelog -l '$work/changelog' -S Version)\" = '$version' ] &&
  dpkg-parsechangelog -l '$work/changelog' --all >/dev/null 2>'$work/changelog.err' &&
  [ ! -s '$work/changelog.err' ] || { cat '$work/changelog.err'; false; }"
check "the copyright file carries the fonts' notices" bash -c "
  f='$prefix/share/doc/doviv/copyright'
  grep -q 'The Hershey Fonts were originally created by Dr.' \$f &&
  grep -q 'All console fonts are public domain by nature.' \$f &&
  grep -q 'Permission is hereby granted, free of charge' \$f"

check "uninstall removes what was installed" cmake \
  -DMANIFEST="$build/install_manifest.txt" -P "$source_dir/cmake/uninstall.cmake"
check "uninstall leaves no file of ours and every other file" bash -c "
  left=\$(cd '$prefix' && find . -type f | sort | tr '\n' ' ')
  [ \"\$left\" = './bin/other-program ./share/doc/other/README ' ] || { echo \"left: \$left\"; false; }
  [ ! -e '$prefix/share/doc/doviv' ]"

# ---- the built game's command line
game="$build/doviv"
check "doviv --help prints the usage and exits 0" bash -c "
  '$game' --help >'$work/help.txt' 2>'$work/help.err' && [ ! -s '$work/help.err' ] &&
  grep -q '^usage: doviv' '$work/help.txt'"
check "doviv --bogus prints the usage on standard error and exits 2" bash -c "
  '$game' --bogus >'$work/bad.txt' 2>'$work/bad.err'; rc=\$?
  [ \$rc = 2 ] && [ ! -s '$work/bad.txt' ] && grep -q '^usage: doviv' '$work/bad.err' || { echo rc=\$rc; false; }"

# Starts a private Xvfb, setting DISPLAY.
start_xvfb() {
  [ -n "$xvfb_pid" ] && return 0
  command -v Xvfb >/dev/null && command -v xdotool >/dev/null || return 1
  Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$work/display.txt" >/dev/null 2>&1 &
  xvfb_pid=$!
  local deadline=$((SECONDS + 30))
  while [ $SECONDS -lt $deadline ] && ! grep -q . "$work/display.txt" 2>/dev/null; do sleep 0.1; done
  grep -q . "$work/display.txt" || return 1
  export DISPLAY=":$(head -1 "$work/display.txt")"
}

# Runs the game with arguments on the Xvfb server until its window is mapped, and sets
# window_size to the window's size once it holds still. The game is left running in $game_pid.
start_game_window() {
  local program=$1
  shift
  SDL_AUDIODRIVER=dummy "$program" "$@" >"$work/game-out.txt" 2>&1 &
  game_pid=$!
  local deadline=$((SECONDS + 30)) id=""
  while [ $SECONDS -lt $deadline ] && [ -z "$id" ]; do
    id=$(xdotool search --onlyvisible --pid "$game_pid" --name '^DOVIV$' 2>/dev/null | head -1)
    [ -z "$id" ] && sleep 0.2
  done
  [ -n "$id" ] || { echo "no DOVIV window within 30 s"; cat "$work/game-out.txt"; return 1; }
  # Without a window manager SDL may map a full screen window again, or resize it, after
  # showing it: the size counts once the same window has held it for a second.
  local size="" last="" steady=0 geometry=""
  while [ $SECONDS -lt $deadline ] && [ $steady -lt 5 ]; do
    id=$(xdotool search --onlyvisible --pid "$game_pid" --name '^DOVIV$' 2>/dev/null | head -1)
    geometry=$([ -n "$id" ] && xdotool getwindowgeometry "$id" 2>/dev/null)
    size=$(echo "$geometry" | sed -n 's/.*Geometry: //p')
    window_position=$(echo "$geometry" | sed -n 's/.*Position: \([-0-9]*,[-0-9]*\).*/\1/p')
    if [ -n "$size" ] && [ "$id $size" = "$last" ]; then steady=$((steady + 1)); else steady=0; fi
    last="$id $size"
    sleep 0.2
  done
  [ -n "$id" ] && xprop -id "$id" _NET_WM_STATE >"$work/wm-state.txt" 2>&1
  window_size=$size
}

# Ends the game as kill does (the game quits as if the window were closed), waits for its exit.
stop_game() {
  kill -TERM "$game_pid" 2>/dev/null
  local deadline=$((SECONDS + 20))
  while [ $SECONDS -lt $deadline ] && kill -0 "$game_pid" 2>/dev/null; do sleep 0.1; done
  wait "$game_pid"
  local rc=$?
  game_pid=""
  return $rc
}

window_size_is() {  # window_size_is EXPECTED program args...
  local expected=$1
  shift
  window_size=""
  start_game_window "$@" || { stop_game; return 1; }
  stop_game || { echo "the game did not exit with 0"; return 1; }
  [ "$window_size" = "$expected" ] || { echo "window $window_size, expected $expected"; return 1; }
}

window_held_to_screen() {
  window_size_is 1280x1024 "$game" --window 4000x3000 || return 1
  [ "$window_position" = 0,0 ] || { echo "the window is at $window_position"; return 1; }
}

if start_xvfb; then
  check "doviv --window 800x600 opens an 800x600 window" window_size_is 800x600 "$game" --window 800x600
  check "doviv --window=1000x400 opens a 1000x400 window" window_size_is 1000x400 "$game" --window=1000x400
  check "doviv --window 4000x3000 is held to the 1280x1024 screen, on it" window_held_to_screen
  # Full screen is the window manager's business: a small one that knows the request.
  if command -v matchbox-window-manager >/dev/null; then
    matchbox-window-manager -use_titlebar no >/dev/null 2>&1 &
    wm_pid=$!
    check "doviv --fullscreen asks for full screen and fills the 1280x1024 screen" \
      window_size_is 1280x1024 "$game" --fullscreen
    check "... and the window manager took it as full screen" \
      grep -q _NET_WM_STATE_FULLSCREEN "$work/wm-state.txt"
    kill -TERM "$wm_pid"
    wait "$wm_pid" 2>/dev/null
    wm_pid=""
  else
    echo "skipped: the full screen check (matchbox-window-manager missing)"
  fi
else
  echo "skipped: the window checks (Xvfb or xdotool missing)"
fi

# ---- the Debian package
deb_dir="$work/deb"
check "cpack -G DEB" cpack --config "$build/CPackConfig.cmake" -G DEB -B "$deb_dir"
deb=$(ls "$deb_dir"/doviv_*.deb 2>/dev/null | head -1)
arch=$(dpkg --print-architecture)
check "the package's file name carries the version" [ "$deb" = "$deb_dir/doviv_${version}_${arch}.deb" ]
if [ -n "$deb" ]; then
  dpkg-deb -f "$deb" >"$work/control.txt"
  check "the package's version is $version" grep -qx "Version: $version" "$work/control.txt"
  check "the package depends on the SDL2 runtime" grep -q '^Depends:.*libsdl2-2\.0-0' "$work/control.txt"
  check "the package has a long description" \
    bash -c "[ \$(sed -n '/^Description:/,/^[A-Z]/p' '$work/control.txt' | grep -c '^ ') -ge 5 ]"
  check "lintian finds no error" lintian --fail-on error "$deb"
  (dpkg-deb -c "$deb" | awk '$1 !~ /^d/ {print $6}' | sed 's|^\./usr/||' | sort) >"$work/packaged.txt"
  check "dpkg-deb -c lists the files of the install" diff -u "$work/expected.txt" "$work/packaged.txt"
  check "the packaged programs are stripped" bash -c "
    mkdir -p '$work/unpacked' && dpkg-deb -x '$deb' '$work/unpacked' &&
    for p in ${programs[*]}; do file -b '$work/unpacked/usr/bin/'\$p | grep -q ', stripped' || { echo \$p; exit 1; }; done"
fi

# ---- the real thing, on a CI machine: install, run, purge
if [ "${CI:-}" = "true" ] && [ -n "$deb" ]; then
  if dpkg-query -W -f='${Status}' doviv 2>/dev/null | grep -q "installed"; then
    fail "a doviv package is already installed: the package test needs a machine without it"
  else
    export DEBIAN_FRONTEND=noninteractive
    [ -n "$sudo" ] && sudo="$sudo env DEBIAN_FRONTEND=noninteractive"
    package_installed_here=1
    check "apt-get install ./doviv_*.deb" \
      bash -c "cd '$deb_dir' && $sudo apt-get -o DPkg::Lock::Timeout=600 install -y -qq ./$(basename "$deb")"
    check "the installed doviv --version prints '$version'" \
      bash -c "[ \"\$(/usr/bin/doviv --version)\" = 'doviv $version' ]"
    check "man finds the installed page" bash -c "man -w doviv | grep -q '^/usr/share/man/man6/doviv.6.gz$'"
    if start_xvfb; then
      check "the installed game opens its window and exits 0" \
        window_size_is 640x480 /usr/bin/doviv --window 640x480 --mute --seed 1
    else
      fail "the installed game's window: Xvfb or xdotool is missing"
    fi
    check "apt-get purge doviv" $sudo apt-get -o DPkg::Lock::Timeout=600 purge -y -qq doviv
    check "the purge leaves nothing behind" bash -c "
      ! dpkg-query -W -f='\${Status}' doviv 2>/dev/null | grep -q 'installed' || { echo still installed; exit 1; }
      while read -r f; do [ ! -e \"/usr/\$f\" ] || { echo \"left: /usr/\$f\"; exit 1; }; done <'$work/expected.txt'
      [ ! -e /usr/share/doc/doviv ] || { echo 'left: /usr/share/doc/doviv'; exit 1; }"
  fi
fi

echo "$failures failure(s)"
[ "$failures" = 0 ]
