# Two commands do all set-up on a fresh machine: `make run` and `make test`.
BUILD ?= build
JOBS ?= $(shell nproc)
CMAKE_FLAGS ?=

PREFIX ?= /usr/local

.PHONY: all deps configure build test run demo install package clean

all: build

deps:
	./scripts/install-deps

configure: deps
	cmake -S . -B $(BUILD) -G Ninja $(CMAKE_FLAGS)

build: configure
	cmake --build $(BUILD) -j $(JOBS)

# Every ring that exists: unit and scenario in parallel, the rings with real servers one by one.
test: build
	cd $(BUILD) && ctest --output-on-failure --no-tests=error -j $(JOBS) -L '^(unit|scenario)$$'
	cd $(BUILD) && ctest --output-on-failure --no-tests=ignore -LE '^(unit|scenario)$$'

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
	rm -rf $(BUILD)
