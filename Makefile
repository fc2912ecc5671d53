# Front door: `make` builds into build/, `make test` runs every test,
# `make fuzz` fuzzes for long, `make demo` runs the eight utilities on the
# sample data, `make bench` measures, `make install PREFIX=...` installs the
# programs and man pages.

BUILD ?= build
PREFIX ?= /usr/local
JOBS ?= $(shell nproc)
# clang brings libFuzzer for the fuzz targets; g++ serves where it is missing.
COMPILER ?= $(shell command -v clang++ >/dev/null 2>&1 && echo clang++ || echo g++)
CMAKE_FLAGS ?=

.PHONY: all build test sanitize fuzz demo bench install clean format format-check lint

all: build

$(BUILD)/build.ninja:
	cmake -S . -B $(BUILD) -G Ninja -DCMAKE_CXX_COMPILER=$(COMPILER) -DCMAKE_INSTALL_PREFIX=$(PREFIX) $(CMAKE_FLAGS)

build: $(BUILD)/build.ninja
	cmake --build $(BUILD) -j $(JOBS)

test: build
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS)

# The whole suite under AddressSanitizer and UndefinedBehaviorSanitizer.
sanitize:
	$(MAKE) test BUILD=build-sanitize CMAKE_FLAGS="-DBBS_SANITIZE=ON -DCMAKE_BUILD_TYPE=Debug"

# Each fuzz target for FUZZ_SECONDS (default ten minutes) instead of the few
# seconds make test gives it; what it finds stays in $(BUILD)'s corpus folders.
FUZZ_SECONDS ?= 600

fuzz: $(BUILD)/build.ninja
	cmake -S . -B $(BUILD) -DBBS_FUZZ_LONG_SECONDS=$(FUZZ_SECONDS)
	cmake --build $(BUILD) -j $(JOBS) --target fuzz

demo: build
	bash examples/demo.sh $(BUILD)

bench:
	$(MAKE) build BUILD=build-bench CMAKE_FLAGS="-DCMAKE_BUILD_TYPE=Release -DBBS_TESTS=OFF"
	bash bench/run.sh build-bench

install: build
	cmake --install $(BUILD) --prefix $(PREFIX)

# Every C and C++ source tracked by git, in the style of .clang-format.
FORMAT_SOURCES = git ls-files '*.cpp' '*.h' '*.c'

format:
	$(FORMAT_SOURCES) | xargs clang-format -i

format-check:
	$(FORMAT_SOURCES) | xargs clang-format --dry-run --Werror

# The format check, then the whole tree under both compilers with warnings as
# errors, as CI builds it.
lint: format-check
	$(MAKE) build BUILD=build-lint-clang COMPILER=clang++ CMAKE_FLAGS=-DBBS_WERROR=ON
	$(MAKE) build BUILD=build-lint-gcc COMPILER=g++ CMAKE_FLAGS=-DBBS_WERROR=ON

clean:
	rm -rf build build-sanitize build-bench build-lint-clang build-lint-gcc
