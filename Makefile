# Two commands do all set-up on a fresh machine: `make run` and `make test`.
BUILD ?= build
JOBS ?= $(shell nproc)
CMAKE_FLAGS ?=

.PHONY: all deps configure build test run demo clean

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

# Until the desktop backend exists there is nothing to launch; say so rather than fail obscurely.
run:
	@echo "make run: the application arrives with the desktop backend; for now only 'make test' works." >&2
	@exit 1

clean:
	rm -rf $(BUILD)
