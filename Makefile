# Convenience front end over CMake: everything builds into build/, the runnable tree is build/root/.
BUILD ?= build
JOBS ?= $(shell nproc)
CMAKE_FLAGS ?=
SHELL := /bin/bash

.PHONY: all packages configure build test run sample bench asan asan-ci clean format format-check \
	check-build clang-build fuzz-build fuzz-smoke fuzz

all: build

# The Debian packages the build and the tests need, installed when missing (cmake/install-packages:
# quick when nothing is missing).
packages:
	@sh cmake/install-packages

configure: packages
	@cmake -S . -B $(BUILD) $(CMAKE_FLAGS) >/dev/null

# TEST_FOLDERS builds only the test programs of those folders of tests/ (and what they need) in
# place of everything: one make over the build's whole target graph, so that the targets run
# in parallel and what they share is built once.
TEST_FOLDERS ?=
build: configure
	@$(if $(TEST_FOLDERS),$(MAKE) --no-print-directory -C $(BUILD) -j $(JOBS) -f CMakeFiles/Makefile2 \
		$(foreach f,$(TEST_FOLDERS),tests/$(f)/all), \
		cmake --build $(BUILD) -j $(JOBS))

# TESTS (a ctest -R pattern) or LABELS (a ctest -L pattern over the subsystem labels) run a
# part of the tests: make test LABELS='lensfile|runtime'. With LABELS only the test programs of
# those folders are built (and what they need), so that an edit is tested in a short loop.
TESTS ?=
LABELS ?=
label_folders = $$(ls tests | grep -E '^($(LABELS))$$' | tr '\n' ' ')
# ctest reads no terminal: a test that asked a question on the user's terminal would wait for an
# answer until its time-out (the test programs take their input from /dev/null too).
test:
	@$(MAKE) --no-print-directory build $(if $(LABELS),TEST_FOLDERS="$(label_folders)")
	@cd $(BUILD) && ctest -j $(JOBS) --output-on-failure $(if $(TESTS),-R '$(TESTS)') \
		$(if $(LABELS),-L '$(LABELS)') < /dev/null

# A build folder is configured once; after that the build runs cmake again by itself when a
# CMakeLists.txt has changed.
$(BUILD)/CMakeCache.txt: | packages
	@cmake -S . -B $(BUILD) $(CMAKE_FLAGS) >/dev/null

# The programs (veskapp and the background annealing program anneal) and what they need
# (tables, catalogs), not the tests: one line per finished part, the build's whole output in
# $(BUILD)/veskapp-build.log (shown when it fails). Even a build with nothing to do scans every
# dependency, so it runs only when a file of the source tree is newer than the last build that
# succeeded (the mark is taken before the build starts: a file changed meanwhile counts as newer).
APP_STAMP = $(BUILD)/veskapp-build.stamp
define app_build
	@if [ ! -f $(APP_STAMP) ] || [ ! -x $(BUILD)/root/veskapp ] || [ -n "$$(find . \( -path './build*' \
		-o -path './.git' \) -prune -o -type f -newer $(APP_STAMP) -print -quit)" ]; then \
		touch $(APP_STAMP).new; \
		[ -f $(APP_STAMP) ] || echo "Building veskapp and anneal (the first build takes several minutes)"; \
		cmake --build $(BUILD) -j $(JOBS) --target veskapp anneal 2>&1 | tee $(BUILD)/veskapp-build.log \
			| sh cmake/build-progress; \
		[ $${PIPESTATUS[0]} = 0 ] || { cat $(BUILD)/veskapp-build.log; rm -f $(APP_STAMP).new; exit 1; }; \
		mv $(APP_STAMP).new $(APP_STAMP); \
	fi
endef

# The program, then it runs on the console.
run: $(BUILD)/CMakeCache.txt
	$(app_build)
	@$(BUILD)/root/veskapp

# The program's main job on a bundled sample lens: read it, list its first-order data and
# the lens (data/demo/first_order.txt), with a data folder of its own below build/.
LENS ?= achromat
sample: $(BUILD)/CMakeCache.txt
	$(app_build)
	@mkdir -p $(BUILD)/sample-data
	@DISPLAY= VKDATA=$(CURDIR)/$(BUILD)/sample-data $(BUILD)/root/veskapp \
		$(CURDIR)/$(BUILD)/root/public/len/$(LENS).len < data/demo/first_order.txt

# BASELINE_APP (a veskapp built from another commit) runs beside the program where a benchmark
# compares two builds: make bench BASELINE_APP=../base/build/root/veskapp
BASELINE_APP ?=
bench: packages
	@cmake -S . -B $(BUILD) -DVK_BENCH=ON $(CMAKE_FLAGS) >/dev/null
	@cmake --build $(BUILD) -j $(JOBS) --target benchmarks
	@for b in $(BUILD)/benchmarks/*; do echo "== $$b"; $$b; done
	@echo "== bench/startup.py"; python3 bench/startup.py $(BUILD)/root/veskapp
	@echo "== bench/qdl_vs_lua.py"; python3 bench/qdl_vs_lua.py $(BUILD)/root/veskapp
	@echo "== bench/iq_memory.py"; python3 bench/iq_memory.py $(BUILD)/root/veskapp $(BASELINE_APP)
	@echo "== bench/program_scaling.py"; python3 bench/program_scaling.py $(BUILD)/root/veskapp $(BASELINE_APP)

# The tests again under AddressSanitizer, LeakSanitizer and UBSan in build-asan/ (TESTS and
# LABELS choose a part, as for make test; with LABELS only the test programs of those folders
# are built); the leaks that system libraries keep for the process's life are suppressed in
# tests/lsan.supp. Undefined behaviour stops the program with its stack, so that it fails the
# test instead of passing with a line on stderr.
ASAN_CMAKE_FLAGS = -DVK_SANITIZE=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo $(CMAKE_FLAGS)
asan:
	@cmake -S . -B build-asan $(ASAN_CMAKE_FLAGS) >/dev/null
	@LSAN_OPTIONS=suppressions=$(CURDIR)/tests/lsan.supp \
		UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 \
		$(MAKE) test BUILD=build-asan CMAKE_FLAGS="$(ASAN_CMAKE_FLAGS)"

# CI's checking build, in build-check/: clang with AddressSanitizer, LeakSanitizer and UBSan and
# warnings as errors, compiled once for three checks. It builds the libraries, the programs, the
# fuzz targets' replay drivers and the tests of the folders that read what comes from outside
# (lens files and imports, glass data, settings and the command language, the platform layer);
# the other tests are compiled for their warnings only.
CHECK_BUILD ?= build-check
ASAN_CI_LABELS = lens|lensfile|runtime|platform|numeric
CHECK_CMAKE_FLAGS = -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DVK_SANITIZE=ON \
	-DVK_WERROR=ON -DVK_FUZZ=ON -DVK_FUZZ_ENGINE=OFF -DCMAKE_BUILD_TYPE=RelWithDebInfo \
	-DCMAKE_CXX_FLAGS_RELWITHDEBINFO='-O1 -g1' -DCMAKE_C_FLAGS_RELWITHDEBINFO='-O1 -g1' \
	"-DVK_TEST_FOLDERS=$(subst |,;,$(ASAN_CI_LABELS))" $(CMAKE_FLAGS)
check-build: packages
	@cmake -S . -B $(CHECK_BUILD) $(CHECK_CMAKE_FLAGS) >/dev/null
	@cmake --build $(CHECK_BUILD) -j $(JOBS) --target all fuzz_targets

# The sanitizer tests of those folders.
asan-ci: check-build
	@cd $(CHECK_BUILD) && LSAN_OPTIONS=suppressions=$(CURDIR)/tests/lsan.supp \
		UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 ctest -j $(JOBS) --output-on-failure

# The clang compile of the libraries, the programs and the tests, for its warnings (they fail it).
clang-build: check-build

# The one code style (.clang-format): format rewrites the C++ sources, format-check only checks.
CLANG_FORMAT ?= clang-format
format:
	@git ls-files '*.cpp' '*.h' | xargs $(CLANG_FORMAT) -i

format-check:
	@git ls-files '*.cpp' '*.h' | xargs $(CLANG_FORMAT) --dry-run -Werror

# The fuzz targets (fuzz/) under AddressSanitizer and UBSan. fuzz-smoke replays the seed corpus
# fuzz/corpus/<target>/ through every target's plain driver of the checking build; fuzz builds
# the targets in build-fuzz/, linked with clang's libFuzzer, and runs one target with libFuzzer for SECONDS seconds, new
# inputs going to build-fuzz/corpus/<target>/, with the dictionary fuzz/<target>.dict if any.
FUZZ_BUILD ?= build-fuzz
# every fuzz/<target>_fuzz.cpp is a target
FUZZ_TARGETS := $(patsubst fuzz/%_fuzz.cpp,%,$(sort $(wildcard fuzz/*_fuzz.cpp)))
TARGET ?= qdl_line
SECONDS ?= 60
FUZZ_COMPILERS := $(if $(shell command -v clang++ 2>/dev/null),-DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++)

fuzz-build:
	@cmake -S . -B $(FUZZ_BUILD) -DVK_FUZZ=ON -DVK_SANITIZE=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo \
		$(FUZZ_COMPILERS) $(CMAKE_FLAGS) >/dev/null
	@cmake --build $(FUZZ_BUILD) -j $(JOBS) --target fuzz_targets

fuzz-smoke: check-build
	@set -e; for t in $(FUZZ_TARGETS); do \
		ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 \
			$(CHECK_BUILD)/fuzz/$${t}_replay fuzz/corpus/$$t; \
	done

fuzz: fuzz-build
	@test -x $(FUZZ_BUILD)/fuzz/$(TARGET)_fuzz || { echo "no libFuzzer build of $(TARGET) (clang needed)"; exit 1; }
	@mkdir -p $(FUZZ_BUILD)/corpus/$(TARGET)
	@UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 $(FUZZ_BUILD)/fuzz/$(TARGET)_fuzz \
		-max_total_time=$(SECONDS) -timeout=10 -rss_limit_mb=2048 \
		$(if $(wildcard fuzz/$(TARGET).dict),-dict=fuzz/$(TARGET).dict) \
		-artifact_prefix=$(FUZZ_BUILD)/ $(FUZZ_BUILD)/corpus/$(TARGET) fuzz/corpus/$(TARGET)

# The build folders go, but not the files of their program trees that the build did not make
# (lenses saved in root/public/len, the settings and other files of the data folder
# root/private): cmake/clean-build removes only what the build's own lists name there.
clean:
	@sh cmake/clean-build $(BUILD) build-asan $(CHECK_BUILD) $(FUZZ_BUILD)
