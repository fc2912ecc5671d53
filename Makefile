# Front door: `make` builds into build/, `make test` runs every test,
# `make fuzz` fuzzes for long, `make demo` runs the eight utilities on the
# sample data, `make bench` measures, `make install PREFIX=...` installs the
# programs, man pages and the record manager library; `make uninstall
# PREFIX=...` removes that install again.

BUILD ?= build
PREFIX ?= /usr/local
JOBS ?= $(shell nproc)
# clang brings libFuzzer for the fuzz targets; g++ serves where it is missing.
COMPILER ?= $(shell command -v clang++ >/dev/null 2>&1 && echo clang++ || echo g++)
CMAKE_FLAGS ?=
# install builds here, without tests, so that it needs no GoogleTest.
INSTALL_BUILD ?= build-install
DESTDIR ?=

.PHONY: all build test sanitize tsan fuzz demo bench install uninstall clean format format-check lint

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

# The record manager's tests of threads and processes sharing files, and
# the C library's, under ThreadSanitizer (the Python module's tests load
# the library into python3, which carries no ThreadSanitizer runtime).
TSAN_TESTS ?= Threads|Sharing|Bbsrm|bbsrm_c_api

tsan:
	cmake -S . -B build-tsan -G Ninja -DCMAKE_CXX_COMPILER=$(COMPILER) -DBBS_TSAN=ON $(CMAKE_FLAGS)
	cmake --build build-tsan -j $(JOBS) --target recordmanager_tests bbsrm_tests bbsrm_c_test
	cd build-tsan && TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1" ctest --output-on-failure -j $(JOBS) -R "$(TSAN_TESTS)"

# Each fuzz target for FUZZ_SECONDS (default ten minutes) instead of the few
# seconds make test gives it; what it finds stays in $(BUILD)'s corpus folders.
FUZZ_SECONDS ?= 600

fuzz: $(BUILD)/build.ninja
	cmake -S . -B $(BUILD) -DBBS_FUZZ_LONG_SECONDS=$(FUZZ_SECONDS)
	cmake --build $(BUILD) -j $(JOBS) --target fuzz

demo: build
	bash examples/demo.sh $(BUILD)

# The largest growth size (10^7 records need about 12 GB of disk for a
# few minutes), the largest at which the peers run too, and the runs per
# mail case: `make bench BENCH_MAX=1000000` is a quicker run.
BENCH_MAX ?= 10000000
BENCH_PEER_MAX ?= 1000000
BENCH_RUNS ?= 7

# bench and install build Release programs without tests: $(call
# RELEASE_BUILD,DIR,TARGETS...) (no targets: everything).
RELEASE_BUILD = cmake -S . -B $(1) -G Ninja -DCMAKE_CXX_COMPILER=$(COMPILER) -DCMAKE_INSTALL_PREFIX=$(PREFIX) \
	-DCMAKE_BUILD_TYPE=Release -DBBS_TESTS=OFF && cmake --build $(1) -j $(JOBS) $(if $(2),--target $(2))

bench:
	$(call RELEASE_BUILD,build-bench,)
	BENCH_MAX=$(BENCH_MAX) BENCH_PEER_MAX=$(BENCH_PEER_MAX) BENCH_RUNS=$(BENCH_RUNS) bash bench/run.sh build-bench

# Programs and the shared library stripped; DESTDIR stages the tree elsewhere.
# CMake lists every file it installed in install_manifest.txt, and the
# install keeps that list as PREFIX/share/bbsutils/install_manifest.txt.
INSTALLED_TARGETS = mailfix mailconv mailpurge usernew userconv bullconv fwdnew fwdload rmutil bbsrm bbsrm_static

install:
	$(call RELEASE_BUILD,$(INSTALL_BUILD),$(INSTALLED_TARGETS))
	DESTDIR="$(DESTDIR)" cmake --install $(INSTALL_BUILD) --prefix $(PREFIX) --strip
	sh cmake/record_install.sh $(INSTALL_BUILD) "$(DESTDIR)" "$(PREFIX)"

# Removes the install made with this PREFIX and DESTDIR, whichever it was, by
# the list it keeps: each file, then the directories left empty, up to that
# DESTDIR (or PREFIX without one).
uninstall:
	sh cmake/uninstall.sh "$(DESTDIR)" "$(PREFIX)"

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
	rm -rf build build-sanitize build-tsan build-bench build-install build-lint-clang build-lint-gcc
