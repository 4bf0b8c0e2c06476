# Thin wrapper over CMake. `make` builds everything in build/; `make play` and `make test`
# first install what is missing on a fresh Debian.
JOBS ?= $(shell nproc)
WERROR := $(if $(CI),ON,OFF)
CMAKE_FLAGS ?=

.PHONY: build deps configure play test test-fast bench asan golden gallery clean fuzz install \
  uninstall deb

build: configure
	@cmake --build build -j $(JOBS)

deps:
	@scripts/install-deps

configure:
	@cmake -S . -B build -DDOVIV_WERROR=$(WERROR) $(CMAKE_FLAGS) >/dev/null

# The game alone, none of the tests.
play: deps configure
	@cmake --build build -j $(JOBS) --target doviv
	./build/doviv

# Every test, then the same tests in a sanitizer build, then a short fuzz run. The real-window
# tests (label e2e) run in a pass of their own after the rest, so that they do not compete
# with hundreds of other tests for the processor.
E2E_JOBS ?= 2
test: deps build asan
	cd build && ctest --output-on-failure --no-tests=error -j $(JOBS) -LE e2e
	cd build && ctest --output-on-failure -j $(E2E_JOBS) -L e2e
	cd build-asan && ctest --output-on-failure --no-tests=error -j $(JOBS) -LE e2e
	cd build-asan && ctest --output-on-failure -j $(E2E_JOBS) -L e2e
	@$(MAKE) --no-print-directory fuzz

test-fast: deps build
	cd build && ctest --output-on-failure --no-tests=error -j $(JOBS) -LE e2e
	cd build && ctest --output-on-failure -j $(E2E_JOBS) -L e2e

asan: deps
	@cmake -S . -B build-asan -DCMAKE_BUILD_TYPE=Debug -DDOVIV_SANITIZE=ON -DDOVIV_WERROR=$(WERROR) $(CMAKE_FLAGS) >/dev/null
	@cmake --build build-asan -j $(JOBS)

# Installs the game, its tools, menu entry, icons and manual pages (PREFIX=/usr/local);
# uninstall removes exactly the files the install wrote.
PREFIX ?= /usr/local
install: build
	cmake --install build --prefix $(PREFIX)

uninstall:
	cmake --build build --target uninstall

# The Debian package, in build/: doviv_VERSION_ARCH.deb.
deb: build
	rm -f build/doviv_*.deb
	cd build && cpack -G DEB

bench: build
	./build/doviv-bench

# The secret the relay signs room tokens with: made once, outside the served folder, readable
# by its owner only.
build/relay-secret:
	@mkdir -p build
	@umask 077 && head -c 32 /dev/urandom | od -An -tx1 | tr -d ' \n' > $@

# The relay alone on 127.0.0.1:8080, serving build-web (RELAY_FLAGS for more).
RELAY_FLAGS ?=
.PHONY: serve-relay
serve-relay: build build/relay-secret
	./build/doviv-relay --secret-file build/relay-secret --root build-web $(RELAY_FLAGS)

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

# Rewrite the replays' expected summaries after a deliberate change in behaviour.
.PHONY: replays
replays: build
	DOVIV_UPDATE_REPLAYS=1 ./build/test_game --gtest_filter='Replays/*'

clean:
	rm -rf build build-asan build-fuzz

# Fuzz the whole program (clang, libFuzzer, ASan + UBSan). FUZZ_SECONDS=600 for a longer run.
FUZZ_SECONDS ?= 30
FUZZ_NET_SECONDS ?= 10
fuzz: deps
	@cmake -S . -B build-fuzz -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
	  -DCMAKE_BUILD_TYPE=RelWithDebInfo -DDOVIV_FUZZ=ON -DDOVIV_SANITIZE=ON -DDOVIV_SDL=OFF \
	  -DDOVIV_WERROR=$(WERROR) >/dev/null
	@cmake --build build-fuzz -j $(JOBS) --target doviv-fuzz doviv-fuzz-net
	@mkdir -p build-fuzz/corpus build-fuzz/corpus-net
	./build-fuzz/doviv-fuzz -max_total_time=$(FUZZ_SECONDS) -print_final_stats=1 -timeout=30 \
	  build-fuzz/corpus tests/fuzz-seeds
	./build-fuzz/doviv-fuzz-net -max_total_time=$(FUZZ_NET_SECONDS) -print_final_stats=1 \
	  -max_len=300000 build-fuzz/corpus-net tests/net/fuzz-seeds
