# Thin wrapper over CMake. `make` builds everything in build/; `make play` and `make test`
# first install what is missing on a fresh Debian.
JOBS ?= $(shell nproc)
WERROR := $(if $(CI),ON,OFF)
CMAKE_FLAGS ?=

.PHONY: build deps deps-web deps-windows deps-test configure play test test-fast test-web web \
        serve bench asan golden gallery clean fuzz install uninstall deb windows

build: configure
	@cmake --build build -j $(JOBS)

# Each target installs only what it needs: playing needs neither emscripten nor a browser.
deps:
	@scripts/install-deps play
deps-web:
	@scripts/install-deps web
deps-windows:
	@scripts/install-deps windows
deps-test:
	@scripts/install-deps test

configure:
	@cmake -S . -B build -DDOVIV_WERROR=$(WERROR) $(CMAKE_FLAGS) >/dev/null

# The game alone, none of the tests.
play: deps configure
	@cmake --build build -j $(JOBS) --target doviv
	./build/doviv

# Every test, then the same tests in a sanitizer build, the browser test, a short fuzz run.
# The real-window tests (label e2e; the Windows build's under wine among them) run in a pass of
# their own after the rest, so that they do not compete with hundreds of other tests for the
# processor.
E2E_JOBS ?= 2
test: deps-test build asan web windows
	cd build && ctest --output-on-failure --no-tests=error -j $(JOBS) -LE e2e
	cd build && ctest --output-on-failure -j $(E2E_JOBS) -L e2e
	cd build-asan && ctest --output-on-failure --no-tests=error -j $(JOBS) -LE e2e
	cd build-asan && ctest --output-on-failure -j $(E2E_JOBS) -L e2e
	@$(MAKE) --no-print-directory test-web
	@$(MAKE) --no-print-directory fuzz

# The browser build in Debian's chromium, against the headless driver of build/.
# Two files at a time where there are cores for both browsers (each file drives its own); one
# at a time on a small machine. The journal's file runs alone after them: beside another
# file, its case of a journal that does not fit the game never shows its sentence (not yet
# understood; alone it passes).
WEB_JOBS ?= $(shell [ $$(nproc) -ge 4 ] && echo 2 || echo 1)
test-web: deps-test build web
	cd tests/web && node --test --test-concurrency=$(WEB_JOBS) \
	  browser.test.mjs phone.test.mjs offline.test.mjs hidden_host.test.mjs two_screens.test.mjs \
	  reconnect.test.mjs faults.test.mjs failover.test.mjs accents.test.mjs language.test.mjs \
	  analysis.test.mjs reader.test.mjs
	cd tests/web && node --test journal.test.mjs

# The browser build: build-web/ with index.html, doviv.js and doviv.wasm, the manifest, its
# icons, the service worker and the gzipped copies the relay sends, and the analysis's module
# and tables in tables/. Emscripten's link step needs Debian's acorn; the font tables come from
# the native build's converter, the catalogues from its doviv-msggen, the page's two-screen
# constants from doviv-netconst, the icons from doviv-icongen.
export NODE_PATH := /usr/share/nodejs
web: deps-web configure
	@cmake --build build -j $(JOBS) --target doviv_platform doviv-net-constants doviv-messages \
	  doviv-tables doviv-icons
	@emcmake cmake -S . -B build-web -DCMAKE_BUILD_TYPE=MinSizeRel -DDOVIV_WERROR=$(WERROR) \
	  -DDOVIV_FONT_DATA=$(CURDIR)/build/generated/font_data.cpp \
	  -DDOVIV_MESSAGE_DATA=$(CURDIR)/build/generated/message_data.cpp \
	  -DDOVIV_PAGE_TEXT=$(CURDIR)/build/generated/page_text.js \
	  -DDOVIV_NET_CONSTANTS=$(CURDIR)/build/generated/net_constants.js \
	  -DDOVIV_ICON_DIR=$(CURDIR)/build/generated/icons >/dev/null
	@cmake --build build-web -j $(JOBS)
	@for f in index.html doviv.js doviv.wasm manifest.webmanifest sw.js; do \
	  printf '  %-20s %7d bytes, %6d gzipped\n' $$f $$(wc -c < build-web/$$f) \
	    $$(wc -c < build-web/$$f.gz); done
	@# The endgame tables the page's analysis fetches when it opens (12 seeds, 2.7 MB).
	@./build/doviv-tables --max-seeds 12 --dir build-web/tables >/dev/null

# Serves build-web/ and the two-screen rooms (doviv-relay) on this machine only; PORT=8080 for
# another port, RELAY_FLAGS for the relay's other options (doviv-relay --help).
PORT ?= 8000
RELAY_FLAGS ?=
serve: web build build/relay-secret
	@echo "DOVIV in the browser: http://127.0.0.1:$(PORT)/  (Ctrl+C stops the server)"
	@./build/doviv-relay --secret-file build/relay-secret --root build-web \
	  --listen 127.0.0.1:$(PORT) $(RELAY_FLAGS)

test-fast: deps build
	cd build && ctest --output-on-failure --no-tests=error -j $(JOBS) -LE e2e
	cd build && ctest --output-on-failure -j $(E2E_JOBS) -L e2e

asan: deps
	@cmake -S . -B build-asan -DCMAKE_BUILD_TYPE=Debug -DDOVIV_SANITIZE=ON -DDOVIV_WERROR=$(WERROR) $(CMAKE_FLAGS) >/dev/null
	@cmake --build build-asan -j $(JOBS)

# Installs the game, its tools, menu entry, icons and manual pages, and the relay with its
# systemd unit and, if `make web` built it, the web build (PREFIX=/usr/local; DESTDIR to stage
# it); uninstall removes exactly the files the last install wrote, where it wrote them, and
# refuses if they are no longer as it wrote them.
PREFIX ?= /usr/local
install: build
	cmake --install build --prefix $(PREFIX)

uninstall:
	@cmake/uninstall.sh build/doviv_install_manifest.txt

# The Debian packages, in build/: doviv_VERSION_ARCH.deb (the game and its tools) and
# doviv-relay_VERSION_ARCH.deb (the relay, its unit and the web build, which is built first).
deb: build web
	rm -f build/doviv_*.deb build/doviv-relay_*.deb
	cd build && cpack -G DEB

bench: build
	./build/doviv-bench

# The endgame tables to TABLES_SEEDS seeds (16: seconds) in doviv-tables' default folder, and
# their figures (build time, memory, lookups, level 9's losses) for BENCH_SEEDS (16; 20 or 24
# on a big machine).
TABLES_SEEDS ?= 16
BENCH_SEEDS ?= 16
.PHONY: tables bench-tables
tables: build
	./build/doviv-tables --max-seeds $(TABLES_SEEDS)
bench-tables: build
	./build/doviv-tables-bench --max-seeds $(BENCH_SEEDS)

# The secret the relay signs room tokens with: made once, outside the served folder, readable
# by its owner only.
build/relay-secret:
	@mkdir -p build
	@umask 077 && head -c 32 /dev/urandom | od -An -tx1 | tr -d ' \n' > $@

# Many two-screen rooms through one relay on the loopback address; prints its figures.
.PHONY: bench-relay
bench-relay: build
	./build/doviv-relay-bench --rooms 1000 --seconds 20

# Regenerate the golden screenshots after a deliberate change to the drawing.
golden: build
	DOVIV_UPDATE_GOLDEN=1 ./build/test_game --gtest_filter='Golden*'

# Every font and shape on one page, for a look: build/artifacts/gallery.png.
gallery: configure
	@cmake --build build -j $(JOBS) --target doviv-gallery
	./build/doviv-gallery

# Bring every catalogue (po/*.po) up to the texts of the sources: new messages come in
# untranslated, the ones no longer used are kept as obsolete (#~). The build refuses a
# catalogue with an untranslated message.
.PHONY: po
po: configure
	@cmake --build build --target doviv-pot
	@for po in po/*.po; do msgmerge --quiet --update --backup=none --no-fuzzy-matching \
	  "$$po" build/generated/po/doviv.pot && msgfmt --statistics -o /dev/null "$$po"; done

# Rewrite the replays' expected summaries after a deliberate change in behaviour.
.PHONY: replays
replays: build
	DOVIV_UPDATE_REPLAYS=1 ./build/test_game --gtest_filter='Replays/*'

clean:
	rm -rf build build-asan build-fuzz build-web build-windows

# The game for 64-bit Windows: one static doviv.exe and its .zip, cross-built with MinGW-w64
# against an SDL2 built once from Debian's source (cached). The font tables and the icon are
# converted and drawn by the native build's tools first.
windows: deps-windows configure
	@cmake --build build -j $(JOBS) --target doviv_platform doviv-icons doviv-messages
	@mkdir -p build-windows
	@JOBS=$(JOBS) scripts/build-sdl2-mingw >build-windows/sdl2-prefix
	@cmake -S . -B build-windows -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64.cmake \
	  -DCMAKE_BUILD_TYPE=Release -DCMAKE_PREFIX_PATH="$$(cat build-windows/sdl2-prefix)" \
	  -DDOVIV_NATIVE_BUILD=$(CURDIR)/build -DDOVIV_WERROR=$(WERROR) >/dev/null
	@cmake --build build-windows -j $(JOBS) --target doviv-zip

# Fuzz the whole program (clang, libFuzzer, ASan + UBSan), on one screen and on two (each for
# FUZZ_SECONDS), and the two-screen messages. FUZZ_SECONDS=600 for a longer run.
FUZZ_SECONDS ?= 20
FUZZ_NET_SECONDS ?= 10
fuzz: deps
	@cmake -S . -B build-fuzz -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
	  -DCMAKE_BUILD_TYPE=RelWithDebInfo -DDOVIV_FUZZ=ON -DDOVIV_SANITIZE=ON -DDOVIV_SDL=OFF \
	  -DDOVIV_WERROR=$(WERROR) >/dev/null
	@cmake --build build-fuzz -j $(JOBS) --target doviv-fuzz doviv-fuzz-screens doviv-fuzz-net
	@mkdir -p build-fuzz/corpus build-fuzz/corpus-screens build-fuzz/corpus-net
	./build-fuzz/doviv-fuzz -max_total_time=$(FUZZ_SECONDS) -print_final_stats=1 -timeout=30 \
	  build-fuzz/corpus tests/fuzz-seeds
	./build-fuzz/doviv-fuzz-screens -max_total_time=$(FUZZ_SECONDS) -print_final_stats=1 \
	  -timeout=30 build-fuzz/corpus-screens tests/fuzz-seeds-screens
	./build-fuzz/doviv-fuzz-net -max_total_time=$(FUZZ_NET_SECONDS) -print_final_stats=1 \
	  -max_len=300000 build-fuzz/corpus-net tests/net/fuzz-seeds
