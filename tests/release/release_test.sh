#!/usr/bin/env bash
# The release as its users get it, from a built tree:
#   - the version in each state of a checkout, re-read at every build;
#   - `cmake --install` into a temporary prefix: every file, no more, checked for what it is;
#     the programs' --version; the desktop entry, the metainfo, the manual pages and the
#     changelog through Debian's own validators; the relay's systemd unit through
#     systemd-analyze, and (as root) the relay started as the unit starts it, by an
#     unprivileged user on a secret handed over as systemd hands it; uninstall removes exactly
#     what was installed;
#   - the command line of the built game: --help, --version, a refused option, and in a
#     window on a private Xvfb, --window WxH and --fullscreen;
#   - the Debian packages, doviv and doviv-relay: their control fields, lintian without errors
#     or warnings, and the same files as the install, split between them;
#   - with CI=true, the real thing: apt-get install of both packages, the installed game's
#     --version and window, the relay's secret made once and its unit left disabled, apt-get
#     purge leaving nothing; a trap purges them whatever happens.
#   tests/release/release_test.sh BUILD_DIR
set -uo pipefail

build=$(cd "$1" && pwd)
source_dir=$(cd "$(dirname "$0")/../.." && pwd)
work=$(mktemp -d "${TMPDIR:-/tmp}/doviv-release.XXXXXX")
failures=0
xvfb_pid=""
wm_pid=""
game_pid=""
relay_pid=""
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
  [ -n "$relay_pid" ] && kill -KILL "$relay_pid" 2>/dev/null
  [ -n "$wm_pid" ] && kill -TERM "$wm_pid" 2>/dev/null
  [ -n "$xvfb_pid" ] && kill -TERM "$xvfb_pid" 2>/dev/null
  if [ "$package_installed_here" = 1 ]; then
    for p in doviv doviv-relay; do
      dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "installed" || continue
      echo "cleanup: purging the $p package"
      $sudo env DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=600 purge -y -qq "$p" \
        >/dev/null 2>&1
    done
  fi
  # cpack and the test's installs rewrote the build's install manifests: give back those
  # `make install` left.
  for m in install_manifest.txt doviv_install_manifest.txt; do
    if [ -f "$work/$m.saved" ]; then cp "$work/$m.saved" "$build/$m"
    elif [ -f "$work/$m.none" ]; then rm -f "$build/$m"; fi
  done
  rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

version=$(sed -n 's/^set(DOVIV_VERSION "\(.*\)")$/\1/p' "$build/generated/version.cmake")
release=$(sed -n 's/^project(doviv VERSION \([0-9.]*\).*/\1/p' "$source_dir/CMakeLists.txt")
[ -n "$version" ] || { echo "no version in $build/generated/version.cmake"; exit 1; }
echo "version $version (release $release)"

programs=(doviv doviv-headless doviv-analyze doviv-bench doviv-replay-summary doviv-tables)
icon_sizes=(16 32 48 64 128 256)
app_id=$(sed -n 's/^DOVIV_APP_ID:STRING=//p' "$build/CMakeCache.txt")
# The web build the relay's install carries, when it was built (make web; make test does).
web_build=$(sed -n 's/^DOVIV_WEB_BUILD:PATH=//p' "$build/CMakeCache.txt")
web_files=()
if [ -n "$web_build" ] && [ -f "$web_build/index.html" ]; then
  # The page, its manifest and icons, its service worker, and the gzipped copies the relay
  # sends (cmake/web-offline.cmake).
  web_files=(index.html doviv.js doviv.wasm manifest.webmanifest sw.js doviv-192.png doviv-512.png
    doviv-maskable-512.png index.html.gz doviv.js.gz doviv.wasm.gz manifest.webmanifest.gz sw.js.gz
    tables/analysis.wasm)
  # The analysis's endgame tables, up to 12 seeds.
  for seeds in $(seq -w 0 12); do web_files+=("tables/seeds-$seeds.dvt"); done
else
  echo "note: no web build in '$web_build' (make web): the install carries no page for the relay"
fi
[ -x "$build/doviv-relay" ] || fail "no doviv-relay in the build: Boost or OpenSSL was missing"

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

# Every file the install must write, relative to the prefix: the game's package's, then the
# relay's. The packages put them under /usr, but the unit in /lib/systemd/system.
game_files() {
  for p in "${programs[@]}"; do echo "bin/$p"; done
  echo "share/applications/doviv.desktop"
  for n in "${icon_sizes[@]}"; do echo "share/icons/hicolor/${n}x${n}/apps/doviv.png"; done
  echo "share/metainfo/$app_id.metainfo.xml"
  echo "share/man/man6/doviv.6.gz"
  for p in "${programs[@]:1}"; do echo "share/man/man1/$p.1.gz"; done
  echo "share/doc/doviv/copyright"
  echo "share/doc/doviv/changelog.gz"
}
relay_files() {
  echo "bin/doviv-relay"
  echo "lib/systemd/system/doviv-relay.service"
  echo "share/man/man8/doviv-relay.8.gz"
  echo "share/doc/doviv-relay/copyright"
  echo "share/doc/doviv-relay/changelog.gz"
  for f in "${web_files[@]}"; do echo "share/doviv/web/$f"; done
}
game_files | sort >"$work/expected-game.txt"
# The package, a /usr install, has the game in /usr/games (its tools stay in /usr/bin).
sed 's|^bin/doviv$|games/doviv|' "$work/expected-game.txt" | sort >"$work/expected-game-deb.txt"
relay_files | sort >"$work/expected-relay.txt"
sort "$work/expected-game.txt" "$work/expected-relay.txt" >"$work/expected.txt"

# Keeps the build's install manifests from the test's own installs.
for m in install_manifest.txt doviv_install_manifest.txt; do
  if [ -f "$build/$m" ]; then cp "$build/$m" "$work/$m.saved"; else touch "$work/$m.none"; fi
done

# ---- the install into a temporary prefix
prefix="$work/prefix"
mkdir -p "$prefix/bin" "$prefix/share/doc/other"
echo "not ours" >"$prefix/bin/other-program"
echo "not ours" >"$prefix/share/doc/other/README"
check "cmake --install into a temporary prefix" cmake --install "$build" --prefix "$prefix"
(cd "$prefix" && find . \( -type f -o -type l \) ! -name other-program ! -path ./share/doc/other/README |
  sed 's|^\./||' | sort) >"$work/installed.txt"
check "the install writes exactly the expected files" diff -u "$work/expected.txt" "$work/installed.txt"

for p in "${programs[@]}" doviv-relay; do
  check "bin/$p is an executable ELF file" \
    bash -c "[ -x '$prefix/bin/$p' ] && file -b '$prefix/bin/$p' | grep -q '^ELF'"
done
# Built as Debian builds (dpkg-buildflags, hardening=+all), without the compiler's .comment.
hardened() {  # hardened ELF_FILE
  local f=$1 problems="" header dynamic segments symbols sections
  header=$(readelf -h "$f") dynamic=$(readelf -d "$f") segments=$(readelf -lW "$f")
  symbols=$(readelf --dyn-syms -W "$f") sections=$(readelf -SW "$f") || return 1
  [[ $header == *"Type:"*DYN* && $dynamic == *FLAGS_1*PIE* ]] || problems+=" not-PIE"
  [[ $segments == *GNU_RELRO* ]] || problems+=" no-RELRO"
  [[ $dynamic == *BIND_NOW* ]] || problems+=" no-BIND_NOW"
  [[ $symbols == *" __stack_chk_fail"* ]] || problems+=" no-stack-protector"
  [[ $symbols =~ \ __[a-z_]+_chk@ ]] || problems+=" no-fortified-call"
  [[ $sections == *" .comment "* ]] && problems+=" .comment"
  [ -z "$problems" ] || { echo "$f:$problems"; return 1; }
}
for p in "${programs[@]}" doviv-relay; do
  check "bin/$p is hardened and has no .comment section" hardened "$prefix/bin/$p"
done
for p in "${programs[@]}" doviv-relay; do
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

# ---- the relay's unit, as installed: it runs the prefix's relay on the prefix's web build.
unit="$prefix/lib/systemd/system/doviv-relay.service"
cp "$unit" "$work/unit-installed.service" 2>/dev/null
check "systemd-analyze verify finds nothing to say of the installed unit" bash -c "
  MANPATH='$prefix/share/man' systemd-analyze verify '$unit' >'$work/verify.txt' 2>&1; rc=\$?
  cat '$work/verify.txt'; [ \$rc = 0 ] && [ ! -s '$work/verify.txt' ]"
check "the unit runs $prefix/bin/doviv-relay on $prefix/share/doviv/web" \
  grep -q "^ExecStart=$prefix/bin/doviv-relay .*--root $prefix/share/doviv/web " "$unit"
check "the unit is sandboxed: systemd-analyze security rates its exposure 2.0 at most" bash -c "
  systemd-analyze security --offline=yes --threshold=20 '$unit' >'$work/security.txt' 2>&1; rc=\$?
  grep 'Overall exposure' '$work/security.txt'; [ \$rc = 0 ]"
sed -n 's/.*\(Overall exposure level[^:]*: [0-9.]*\).*/  \1/p' "$work/security.txt"

# The unit's own line, run as systemd would run it: the secret root's alone (mode 400, as
# systemd writes a credential, read by the service's user through an ACL where the file system
# takes one, in the folder $CREDENTIALS_DIRECTORY names), the command as an unprivileged user
# with the unit's umask. The relay must start on it, serve the installed page, and stop on
# SIGTERM with 0.
unit_command() {  # unit_command KEY: the unit's KEY= line, its specifiers and variables resolved
  local line options
  line=$(sed -n "s/^$1=//p" "$unit" | head -1)
  options=$(sed -n 's/^Environment="DOVIV_RELAY_OPTIONS=\(.*\)"$/\1/p' "$unit")
  line=${line//%d/$work/credentials}
  echo "${line//\$DOVIV_RELAY_OPTIONS/$options}"
}
service_user=(setpriv --reuid=nobody --regid=nogroup --clear-groups sh -c 'umask 077; exec "$@"' sh)
relay_as_the_unit_starts_it() {
  mkdir -p "$work/credentials"
  head -c 32 /dev/urandom | od -An -tx1 | tr -d ' \n' >"$work/credentials/relay-secret"
  chmod 400 "$work/credentials/relay-secret"
  if ! setfacl -m u:nobody:r "$work/credentials/relay-secret" 2>/dev/null; then
    echo "(no ACL here: the credential is the service user's own)"
    chown nobody "$work/credentials/relay-secret"
  fi
  local start extra=(--listen 127.0.0.1:0)
  start=$(unit_command ExecStart)
  # Without a web build there is no folder to serve: an empty one stands in.
  if [ ${#web_files[@]} = 0 ]; then
    mkdir -m 755 "$work/no-web"
    extra+=(--root "$work/no-web")
  fi
  # shellcheck disable=SC2086  # the unit's command line splits on spaces, as systemd splits it
  CREDENTIALS_DIRECTORY="$work/credentials" "${service_user[@]}" $start "${extra[@]}" \
    >"$work/relay.out" 2>&1 &
  relay_pid=$!
  local deadline=$((SECONDS + 20))
  while [ $SECONDS -lt $deadline ] && ! grep -q 'listening on' "$work/relay.out" &&
    kill -0 "$relay_pid" 2>/dev/null; do sleep 0.1; done
  local port
  port=$(sed -n 's/.*listening on 127\.0\.0\.1:\([0-9]*\),.*/\1/p' "$work/relay.out")
  [ -n "$port" ] || { cat "$work/relay.out"; kill -KILL "$relay_pid" 2>/dev/null; relay_pid=""; return 1; }
  local ok=0
  if [ ${#web_files[@]} -gt 0 ]; then
    local head=(/ /manifest.webmanifest /sw.js /doviv-192.png /doviv.js /doviv.wasm)
    for f in "${head[@]}" gzip:/doviv.wasm; do
      local accept=""
      [ "${f#gzip:}" != "$f" ] && accept=$'Accept-Encoding: gzip\r\n'
      exec 3<>"/dev/tcp/127.0.0.1/$port"
      printf 'HEAD %s HTTP/1.1\r\nHost: localhost\r\n%sConnection: close\r\n\r\n' "${f#gzip:}" \
        "$accept" >&3
      timeout 10 tr -d '\r' <&3 >"$work/http.txt"
      exec 3<&-
      grep -q '^HTTP/1.1 200' "$work/http.txt" || { echo "HEAD $f:"; cat "$work/http.txt"; ok=1; }
      [ "$f" = /doviv.wasm ] && cp "$work/http.txt" "$work/http-plain.txt"
    done
    grep -qi '^content-type: application/wasm' "$work/http-plain.txt" || { echo "doviv.wasm's type"; ok=1; }
    grep -qi '^content-encoding' "$work/http-plain.txt" && { echo "gzip unasked for"; ok=1; }
    # The copies were installed with their times: none is older than its file.
    grep -qi '^content-encoding: gzip' "$work/http.txt" || { echo "no gzipped copy sent"; ok=1; }
  fi
  kill -TERM "$relay_pid"
  wait "$relay_pid"
  local rc=$?
  relay_pid=""
  [ $rc = 0 ] || { echo "the relay exited with $rc after SIGTERM"; cat "$work/relay.out"; ok=1; }
  return $ok
}
if [ "$(id -u)" = 0 ] && command -v setpriv >/dev/null && chmod 711 "$work" &&
  "${service_user[@]}" test -x "$prefix/bin/doviv-relay"; then
  what="the relay starts as the unit starts it"
  [ ${#web_files[@]} -gt 0 ] && what="$what, serves the installed page"
  check "$what and stops on SIGTERM" relay_as_the_unit_starts_it
else
  echo "skipped: the relay as the unit starts it (needs root, to be another user who reaches $work)"
fi

manifest="$build/doviv_install_manifest.txt"
uninstall() { "$source_dir/cmake/uninstall.sh" "$manifest"; }
check "uninstall removes what was installed" uninstall
check "uninstall leaves no file or folder of ours and every other file" bash -c "
  left=\$(cd '$prefix' && find . -type f | sort | tr '\n' ' ')
  [ \"\$left\" = './bin/other-program ./share/doc/other/README ' ] || { echo \"left: \$left\"; false; }
  for d in share/doc/doviv share/doc/doviv-relay share/doviv; do
    [ ! -e '$prefix'/\$d ] || { echo \"left: \$d\"; false; }
  done"

# ---- uninstall after a staged install: it undoes the last install, where that wrote (DESTDIR
# included), and refuses in one line, removing nothing, when what it would remove is not what
# the install wrote.
plain="$work/plain"
staged="$work/staged"
files_under() { (cd "$1" 2>/dev/null && find . \( -type f -o -type l \) | sed 's|^\./||' | sort); }
install_quietly() { cmake --install "$build" --prefix "$plain" >"$work/install.txt" 2>&1 || cat "$work/install.txt"; }
install_quietly
DESTDIR="$staged" install_quietly
check "a staged install writes every file under DESTDIR" \
  bash -c "diff -u '$work/expected.txt' <(cd '$staged$plain' && find . -type f | sed 's|^\./||' | sort)"
check "uninstall after it removes the staged files" uninstall
check "... and leaves the install before it whole" \
  bash -c "diff -u '$work/expected.txt' <(cd '$plain' && find . -type f | sed 's|^\./||' | sort)"
check "... and leaves no file under DESTDIR, nor a folder of ours" bash -c "
  left=\$(find '$staged' -type f -o -type d \\( -name doviv -o -name doviv-relay \\))
  [ -z \"\$left\" ] || { echo \"left: \$left\"; false; }"
# refused UNDO DAMAGE: after an install to $plain, DAMAGE runs, then uninstall, with UNDO as its
# environment, must exit 1 with one line and leave every file the damage left.
refused() {
  install_quietly
  eval "$2"
  files_under "$plain" >"$work/before.txt"
  local out rc
  out=$(env $1 "$source_dir/cmake/uninstall.sh" "$manifest" 2>&1)
  rc=$?
  echo "$out"
  [ $rc = 1 ] || { echo "exit $rc"; return 1; }
  [ "$(printf '%s\n' "$out" | wc -l)" = 1 ] || { echo "not one line"; return 1; }
  files_under "$plain" | diff -u "$work/before.txt" - || { echo "files were removed"; return 1; }
}
check "uninstall refuses when a file changed since the install" \
  refused "" "echo changed >>'$plain/bin/doviv-bench'"
check "uninstall refuses when a file is missing" refused "" "rm '$plain/share/man/man6/doviv.6.gz'"
check "uninstall refuses another DESTDIR than the install's" refused "DESTDIR=$staged" ":"
install_quietly
check "after the refusals, uninstall removes the install" uninstall
check "... and leaves nothing of it" bash -c "[ -z \"\$(find '$plain' -type f)\" ]"
check "uninstall refuses when no install is recorded" refused "" "'$source_dir/cmake/uninstall.sh' '$manifest' >/dev/null"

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
  # -noreset: a server that resets as its last client leaves can drop the window manager
  # that connects at that moment.
  Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp -noreset 3>"$work/display.txt" >/dev/null 2>&1 &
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
    # A window mapped before the manager runs is never made full screen: wait until it says
    # on the root window that it is there (it takes seconds on a loaded machine).
    for _ in $(seq 100); do
      xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id' && break
      sleep 0.1
    done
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

# ---- the Debian packages: doviv, the game and its tools; doviv-relay, the relay
deb_dir="$work/deb"
arch=$(dpkg --print-architecture)
check "cpack -G DEB" cpack --config "$build/CPackConfig.cmake" -G DEB -B "$deb_dir"
deb=$(ls "$deb_dir"/doviv_*.deb 2>/dev/null | head -1)
relay_deb=$(ls "$deb_dir"/doviv-relay_*.deb 2>/dev/null | head -1)
check "the packages' file names carry the version" bash -c "
  [ '$deb' = '$deb_dir/doviv_${version}_${arch}.deb' ] &&
  [ '$relay_deb' = '$deb_dir/doviv-relay_${version}_${arch}.deb' ] || { ls '$deb_dir'; false; }"
# The files of a package, as the install's paths: under /usr, but the unit under /lib.
packaged_files() { dpkg-deb -c "$1" | awk '$1 !~ /^d/ {print $6}' | sed 's|^\./||; s|^usr/||' | sort; }
for d in "$deb" "$relay_deb"; do
  [ -n "$d" ] || continue
  name=$(dpkg-deb -f "$d" Package)
  dpkg-deb -f "$d" >"$work/control-$name.txt"
  check "$name's version is $version" grep -qx "Version: $version" "$work/control-$name.txt"
  check "$name has a long description" \
    bash -c "[ \$(sed -n '/^Description:/,/^[A-Z]/p' '$work/control-$name.txt' | grep -c '^ ') -ge 5 ]"
  mkdir -p "$work/unpacked-$name" && dpkg-deb -x "$d" "$work/unpacked-$name"
done
# lintian, pedantic and with its informational tags: nothing but these (package, tag), each
# for the reason given.
#   doviv package-section-games-but-has-usr-bin: the game is in /usr/games, but its tools (the
#     headless driver, the trace analyser, the benchmark, the replay summary) are not games and
#     stay in /usr/bin.
#   doviv-relay package-contains-documentation-outside-usr-share-doc: that file is
#     share/doviv/web/index.html, the page the relay serves, not documentation.
#   doviv-relay package-supports-alternative-init-but-no-init.d-script: the relay runs under its
#     systemd unit, which hands it its secret as a credential and sandboxes it; there is no
#     sysvinit script to do the same.
#   doviv-relay compressed-duplicate: the page's files sit beside their gzipped copies, which
#     the relay sends to a browser that accepts gzip, with no compressing per request.
sort -u >"$work/lintian-expected.txt" <<'TAGS'
doviv package-section-games-but-has-usr-bin
doviv-relay compressed-duplicate
doviv-relay package-contains-documentation-outside-usr-share-doc
doviv-relay package-supports-alternative-init-but-no-init.d-script
TAGS
if [ -n "$deb" ] && [ -n "$relay_deb" ]; then
  lintian --pedantic --display-info --tag-display-limit 0 "$deb" "$relay_deb" >"$work/lintian.txt" 2>&1
  sed -n 's/^[EWIPX]: \([^ :]*\)[^:]*: \([^ ]*\).*/\1 \2/p' "$work/lintian.txt" |
    sort -u >"$work/lintian-tags.txt"
  sed 's/^/  lintian: /' "$work/lintian.txt"
  check "lintian --pedantic --display-info gives only the tags explained here" \
    diff -u "$work/lintian-expected.txt" "$work/lintian-tags.txt"
fi
if [ -n "$deb" ]; then
  check "doviv is in Section games, doviv-relay in net" bash -c "
    grep -qx 'Section: games' '$work/control-doviv.txt' &&
    grep -qx 'Section: net' '$work/control-doviv-relay.txt'"
  check "doviv depends on the SDL2 runtime, not on libssl" bash -c "
    grep -q '^Depends:.*libsdl2-2\.0-0' '$work/control-doviv.txt' &&
    ! grep -q '^Depends:.*libssl' '$work/control-doviv.txt'"
  packaged_files "$deb" >"$work/packaged-game.txt"
  check "dpkg-deb -c lists the game's files of the install, the game in /usr/games" \
    diff -u "$work/expected-game-deb.txt" "$work/packaged-game.txt"
  check "the packaged programs are stripped, hardened, without .comment" bash -c "
    $(declare -f hardened)
    for f in '$work/unpacked-doviv/usr/games/doviv' ${programs[*]:1}; do
      case \$f in /*) ;; *) f='$work/unpacked-doviv/usr/bin/'\$f ;; esac
      file -b \$f | grep -q ', stripped' || { echo \$f is not stripped; exit 1; }
      hardened \$f || exit 1
    done"
fi
if [ -n "$relay_deb" ]; then
  check "doviv-relay depends on libssl's libcrypto, not on SDL2" bash -c "
    grep -q '^Depends:.*libssl3' '$work/control-doviv-relay.txt' &&
    ! grep -q '^Depends:.*libsdl' '$work/control-doviv-relay.txt'"
  packaged_files "$relay_deb" >"$work/packaged-relay.txt"
  check "dpkg-deb -c lists the relay's files of the install" \
    diff -u "$work/expected-relay.txt" "$work/packaged-relay.txt"
  check "the packaged relay is stripped, hardened, without .comment" bash -c "
    $(declare -f hardened)
    file -b '$work/unpacked-doviv-relay/usr/bin/doviv-relay' | grep -q ', stripped' &&
    hardened '$work/unpacked-doviv-relay/usr/bin/doviv-relay'"
  check "the packaged unit is the installed one, for /usr" bash -c "
    sed 's|$prefix/|/usr/|g' '$work/unit-installed.service' |
      diff -u - '$work/unpacked-doviv-relay/lib/systemd/system/doviv-relay.service'"
fi

# ---- the real thing, on a CI machine: install, run, purge
if [ "${CI:-}" = "true" ] && [ -n "$deb" ] && [ -n "$relay_deb" ]; then
  if dpkg-query -W -f='${Status}' doviv doviv-relay 2>/dev/null | grep -q "installed"; then
    fail "a doviv package is already installed: the package test needs a machine without it"
  elif [ -e /etc/doviv ]; then
    fail "/etc/doviv is there already: the package test needs a machine without it"
  else
    export DEBIAN_FRONTEND=noninteractive
    [ -n "$sudo" ] && sudo="$sudo env DEBIAN_FRONTEND=noninteractive"
    package_installed_here=1
    apt_get() { $sudo apt-get -o DPkg::Lock::Timeout=600 "$@"; }
    check "apt-get install ./doviv_*.deb ./doviv-relay_*.deb" \
      bash -c "cd '$deb_dir' && $sudo apt-get -o DPkg::Lock::Timeout=600 install -y -qq \
        ./$(basename "$deb") ./$(basename "$relay_deb")"
    check "the installed doviv --version prints '$version'" \
      bash -c "[ \"\$(/usr/games/doviv --version)\" = 'doviv $version' ]"
    check "man finds the installed pages" bash -c "
      man -w doviv | grep -q '^/usr/share/man/man6/doviv.6.gz$' &&
      man -w doviv-relay | grep -q '^/usr/share/man/man8/doviv-relay.8.gz$'"
    if start_xvfb; then
      check "the installed game opens its window and exits 0" \
        window_size_is 640x480 /usr/games/doviv --window 640x480 --mute --seed 1
    else
      fail "the installed game's window: Xvfb or xdotool is missing"
    fi
    check "the package made /etc/doviv/relay-secret: root's alone, 64 characters" bash -c "
      $sudo stat -c '%a %U %s' /etc/doviv/relay-secret >'$work/secret.txt' &&
      [ \"\$(cat '$work/secret.txt')\" = '600 root 64' ] || { cat '$work/secret.txt'; false; }"
    check "the installed relay starts on that secret and the packaged page" bash -c "
      $sudo timeout -s TERM 3 /usr/bin/doviv-relay --secret-file /etc/doviv/relay-secret \
        --root /usr/share/doviv/web --listen 127.0.0.1:0 >'$work/relay-installed.out' 2>&1
      cat '$work/relay-installed.out'; grep -q 'listening on 127.0.0.1:' '$work/relay-installed.out'"
    check "the unit is not enabled: no link to it under /etc/systemd/system" bash -c "
      found=\$(find /etc/systemd/system -name 'doviv-relay*' -o -lname '*doviv-relay*' 2>/dev/null)
      [ -z \"\$found\" ] || { echo \"\$found\"; false; }"
    check "systemd-analyze verify finds nothing to say of the packaged unit" bash -c "
      systemd-analyze verify /lib/systemd/system/doviv-relay.service >'$work/verify.txt' 2>&1; rc=\$?
      cat '$work/verify.txt'; [ \$rc = 0 ] && [ ! -s '$work/verify.txt' ]"
    $sudo cat /etc/doviv/relay-secret >"$work/secret-before" 2>/dev/null
    check "a reinstall keeps the secret" bash -c "
      cd '$deb_dir' && $sudo apt-get -o DPkg::Lock::Timeout=600 install --reinstall -y -qq \
        ./$(basename "$relay_deb") >/dev/null &&
      $sudo cat /etc/doviv/relay-secret | cmp -s - '$work/secret-before'"
    check "apt-get purge doviv doviv-relay" apt_get purge -y -qq doviv doviv-relay
    check "the purge leaves nothing behind, the secret neither" bash -c "
      ! dpkg-query -W -f='\${Status}' doviv doviv-relay 2>/dev/null | grep -q 'installed' ||
        { echo still installed; exit 1; }
      for f in \$(cat '$work/expected-game-deb.txt' '$work/expected-relay.txt'); do
        case \$f in lib/*) f=/\$f ;; *) f=/usr/\$f ;; esac
        [ ! -e \"\$f\" ] || { echo \"left: \$f\"; exit 1; }
      done
      for d in /usr/share/doc/doviv /usr/share/doc/doviv-relay /usr/share/doviv /etc/doviv; do
        [ ! -e \$d ] || { echo \"left: \$d\"; exit 1; }
      done"
  fi
fi

echo "$failures failure(s)"
[ "$failures" = 0 ]
