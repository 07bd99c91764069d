# Two commands do all set-up on a fresh machine: `make run` and `make test`.
BUILD ?= build
JOBS ?= $(shell nproc)
CMAKE_FLAGS ?=

PREFIX ?= /usr/local

# ccache, when present, makes a rebuild of unchanged files cheap in any folder or clone: paths
# inside the tree are hashed relative to it.
ifneq ($(shell command -v ccache 2>/dev/null),)
LAUNCHER = -DCMAKE_CXX_COMPILER_LAUNCHER=ccache
export CCACHE_BASEDIR := $(CURDIR)
export CCACHE_NOHASHDIR := 1
endif

# The sanitizer and fuzz builds use clang, each in its own folder next to the everyday build.
ASAN_BUILD ?= build-asan
TSAN_BUILD ?= build-tsan
FUZZ_BUILD ?= build-fuzz
FUZZ_SECONDS ?= 60
SANITIZER_CMAKE = -G Ninja -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=Debug $(LAUNCHER) $(CMAKE_FLAGS)

.PHONY: all deps configure build test test-loaded sanitize-loaded test-apps test-apps-full sanitize sanitize-address sanitize-thread fuzz run demo install package clean

all: build

deps:
	./scripts/install-deps

configure: deps
	cmake -S . -B $(BUILD) -G Ninja $(LAUNCHER) $(CMAKE_FLAGS)

build: configure
	cmake --build $(BUILD) -j $(JOBS)

# Every ring that exists: unit and scenario in parallel, the rings with real servers one by one.
test: build
	cd $(BUILD) && ctest --output-on-failure --no-tests=error -j $(JOBS) -L '^(unit|scenario)$$'
	cd $(BUILD) && ctest --output-on-failure --no-tests=ignore -LE '^(unit|scenario|apps-full)$$'; \
	  status=$$?; cat artifacts/apps/table.txt 2>/dev/null; exit $$status

# The real programs: the slice CI runs, and the whole matrix of programs, layouts and sessions.
test-apps: build
	cd $(BUILD) && ctest --output-on-failure -L '^apps$$'; status=$$?; cat artifacts/apps/table.txt; exit $$status
test-apps-full: build
	cd $(BUILD) && ctest --output-on-failure -L '^apps(-full)?$$'; status=$$?; cat artifacts/apps/table.txt; exit $$status

# The integration rings RUNS times in a row with BUSY processes keeping the CPU loaded.
RUNS ?= 5
BUSY ?= 2
test-loaded: build
	./scripts/loaded-runs --runs $(RUNS) --busy $(BUSY) $(BUILD)

# The sanitizer pass SANITIZE_RUNS times in a row on a loaded CPU, as above.
SANITIZE_RUNS ?= 3
sanitize-loaded: build
	./scripts/loaded-runs --sanitize --runs $(SANITIZE_RUNS) --busy $(BUSY) $(BUILD)

# Ring 1 with AddressSanitizer + UndefinedBehaviorSanitizer (leaks checked), then the loopback
# and audio rings with ThreadSanitizer; every test stops at its first report.
sanitize: sanitize-address sanitize-thread

sanitize-address: deps
	cmake -S . -B $(ASAN_BUILD) $(SANITIZER_CMAKE) -DVELMORA_SANITIZE=address,undefined
	cmake --build $(ASAN_BUILD) -j $(JOBS) --target velmora_tests_unit velmora_tests_scenario
	cd $(ASAN_BUILD) && ctest --output-on-failure --no-tests=error -j $(JOBS) -L '^(unit|scenario)$$'

sanitize-thread: deps
	cmake -S . -B $(TSAN_BUILD) $(SANITIZER_CMAKE) -DCMAKE_CXX_FLAGS_DEBUG='-g -O1' -DVELMORA_SANITIZE=thread
	cmake --build $(TSAN_BUILD) -j $(JOBS) --target velmora_tests_loopback velmora_tests_audio
	cd $(TSAN_BUILD) && ctest --output-on-failure --no-tests=error -L '^(loopback|audio)$$'

# Every libFuzzer target on its seed corpus for FUZZ_SECONDS each; any report fails.
fuzz: deps
	cmake -S . -B $(FUZZ_BUILD) $(SANITIZER_CMAKE) -DCMAKE_CXX_FLAGS_DEBUG='-g -O1' -DVELMORA_FUZZ=ON -DVELMORA_LINUX=OFF
	cmake --build $(FUZZ_BUILD) -j $(JOBS) --target velmora_fuzzers
	./scripts/fuzz $(FUZZ_BUILD) $(FUZZ_SECONDS)

# Installs what is needed, builds, and starts Velmora on this X desktop (service address: the
# build's VELMORA_SERVICE_URL, e.g. CMAKE_FLAGS=-DVELMORA_SERVICE_URL=https://host). With the
# default loopback address the local stand-in service runs beside it (scripts/run says so and
# prints a demo key). With no display it runs the headless demo instead.
run: build
	@if [ -n "$$DISPLAY" ] && ./scripts/run $(BUILD); then exit 0; else status=$$?; fi; \
	if [ -n "$$DISPLAY" ] && [ "$$status" -ne 2 ]; then exit $$status; fi; \
	echo "make run: X display unavailable, running the headless demo instead."; \
	if grep -q '^demo:' $(firstword $(MAKEFILE_LIST)); then $(MAKE) --no-print-directory demo; \
	else echo "make run: the headless demo is not part of this build yet." >&2; exit 1; fi

# The headless demo: two dictations on a throw-away desktop against the local stand-in service.
demo: build
	./scripts/demo $(BUILD)

# The binary, the desktop entry (with the velmora: URL scheme), the icons and the sounds under PREFIX.
install: build
	cmake --install $(BUILD) --prefix $(PREFIX)

# A .deb in $(BUILD) whose dependencies are the Debian packages the binary links against.
package: build
	cd $(BUILD) && cpack -G DEB

clean:
	rm -rf $(BUILD) $(ASAN_BUILD) $(TSAN_BUILD) $(FUZZ_BUILD)
