# Convenience front end over CMake: everything builds into build/, the runnable tree is build/root/.
BUILD ?= build
JOBS ?= $(shell nproc)
CMAKE_FLAGS ?=

.PHONY: all configure build test run sample bench asan asan-ci clean format format-check clang-build fuzz-build fuzz-smoke fuzz

all: build

configure:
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
# part of the tests: make test LABELS='lensfile|runtime'.
TESTS ?=
LABELS ?=
test: build
	@cd $(BUILD) && ctest -j $(JOBS) --output-on-failure $(if $(TESTS),-R '$(TESTS)') \
		$(if $(LABELS),-L '$(LABELS)')

# A build folder is configured once; after that the build runs cmake again by itself when a
# CMakeLists.txt has changed.
$(BUILD)/CMakeCache.txt:
	@cmake -S . -B $(BUILD) $(CMAKE_FLAGS) >/dev/null

# The program and what it needs (tables, catalogs), not the tests, built quietly (the build's
# lines are shown when it fails). Even a build with nothing to do scans every dependency, so
# it runs only when a file of the source tree is newer than the last build that succeeded
# (the mark is taken before the build starts: a file changed meanwhile counts as newer).
APP_STAMP = $(BUILD)/veskapp-build.stamp
define app_build
	@if [ ! -f $(APP_STAMP) ] || [ ! -x $(BUILD)/root/veskapp ] || [ -n "$$(find . \( -path './build*' \
		-o -path './.git' \) -prune -o -type f -newer $(APP_STAMP) -print -quit)" ]; then \
		touch $(APP_STAMP).new; \
		cmake --build $(BUILD) -j $(JOBS) --target veskapp >$(BUILD)/veskapp-build.log 2>&1 \
			|| { cat $(BUILD)/veskapp-build.log; rm -f $(APP_STAMP).new; exit 1; }; \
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

bench:
	@cmake -S . -B $(BUILD) -DVK_BENCH=ON $(CMAKE_FLAGS) >/dev/null
	@cmake --build $(BUILD) -j $(JOBS) --target benchmarks
	@for b in $(BUILD)/benchmarks/*; do echo "== $$b"; $$b; done
	@echo "== bench/startup.py"; python3 bench/startup.py $(BUILD)/root/veskapp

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
		$(MAKE) test BUILD=build-asan CMAKE_FLAGS="$(ASAN_CMAKE_FLAGS)" \
		$(if $(LABELS),TEST_FOLDERS="$$(ls tests | grep -E '^($(LABELS))$$' | tr '\n' ' ')")

# The part of the sanitizer run that CI runs: the folders that read what comes from outside
# (lens files and imports, glass data, settings and the command language, the platform layer).
ASAN_CI_LABELS = lens|lensfile|runtime|platform|numeric
asan-ci:
	@$(MAKE) asan LABELS='$(ASAN_CI_LABELS)'

# The libraries, the program and the tests compiled once more with clang in build-clang/, so that
# its warnings show beside GCC's; nothing is run.
CLANG_BUILD ?= build-clang
clang-build:
	@cmake -S . -B $(CLANG_BUILD) -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
		-DCMAKE_BUILD_TYPE=Release $(CMAKE_FLAGS) >/dev/null
	@cmake --build $(CLANG_BUILD) -j $(JOBS)

# The one code style (.clang-format): format rewrites the C++ sources, format-check only checks.
CLANG_FORMAT ?= clang-format
format:
	@git ls-files '*.cpp' '*.h' | xargs $(CLANG_FORMAT) -i

format-check:
	@git ls-files '*.cpp' '*.h' | xargs $(CLANG_FORMAT) --dry-run -Werror

# The fuzz targets (fuzz/) under AddressSanitizer and UBSan in build-fuzz/: with clang they
# also link with libFuzzer. fuzz-smoke replays the seed corpus fuzz/corpus/<target>/ through
# every target's plain driver; fuzz runs one target with libFuzzer for SECONDS seconds, new
# inputs going to build-fuzz/corpus/<target>/, with the dictionary fuzz/<target>.dict if any.
FUZZ_BUILD ?= build-fuzz
FUZZ_TARGETS := qdl_line ini glass_catalog amo_tables msgbuild_source import lens_file \
	interferogram cdb dde_stream anneal_reply script_section lens_catalog test_glass qdl_source \
	coating_library
TARGET ?= qdl_line
SECONDS ?= 60
FUZZ_COMPILERS := $(if $(shell command -v clang++ 2>/dev/null),-DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++)

fuzz-build:
	@cmake -S . -B $(FUZZ_BUILD) -DVK_FUZZ=ON -DVK_SANITIZE=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo \
		$(FUZZ_COMPILERS) $(CMAKE_FLAGS) >/dev/null
	@cmake --build $(FUZZ_BUILD) -j $(JOBS) --target fuzz_targets

fuzz-smoke: fuzz-build
	@set -e; for t in $(FUZZ_TARGETS); do \
		ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 \
			$(FUZZ_BUILD)/fuzz/$${t}_replay fuzz/corpus/$$t; \
	done

fuzz: fuzz-build
	@test -x $(FUZZ_BUILD)/fuzz/$(TARGET)_fuzz || { echo "no libFuzzer build of $(TARGET) (clang needed)"; exit 1; }
	@mkdir -p $(FUZZ_BUILD)/corpus/$(TARGET)
	@UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 $(FUZZ_BUILD)/fuzz/$(TARGET)_fuzz \
		-max_total_time=$(SECONDS) -timeout=10 -rss_limit_mb=2048 \
		$(if $(wildcard fuzz/$(TARGET).dict),-dict=fuzz/$(TARGET).dict) \
		-artifact_prefix=$(FUZZ_BUILD)/ $(FUZZ_BUILD)/corpus/$(TARGET) fuzz/corpus/$(TARGET)

clean:
	rm -rf $(BUILD) build-asan $(CLANG_BUILD) $(FUZZ_BUILD)
