# Thin wrapper over CMake. `make play` and `make test` set everything up on a fresh Debian.
JOBS ?= $(shell nproc)
WERROR := $(if $(CI),ON,OFF)
CMAKE_FLAGS ?=

.PHONY: deps build play test test-fast bench asan golden clean

deps:
	@scripts/install-deps

build: deps
	@cmake -S . -B build -DDOVIV_WERROR=$(WERROR) $(CMAKE_FLAGS) >/dev/null
	@cmake --build build -j $(JOBS)

play: build
	./build/doviv

# Every test, then the same tests in a sanitizer build.
test: build asan
	cd build && ctest --output-on-failure -j $(JOBS)
	cd build-asan && ctest --output-on-failure -j $(JOBS)

test-fast: build
	cd build && ctest --output-on-failure -j $(JOBS)

asan: deps
	@cmake -S . -B build-asan -DCMAKE_BUILD_TYPE=Debug -DDOVIV_SANITIZE=ON -DDOVIV_WERROR=$(WERROR) $(CMAKE_FLAGS) >/dev/null
	@cmake --build build-asan -j $(JOBS)

bench: build
	./build/doviv-bench

# Regenerate the golden screenshots after a deliberate change to the drawing.
golden: build
	DOVIV_UPDATE_GOLDEN=1 ./build/test_game --gtest_filter='Golden*'

clean:
	rm -rf build build-asan
