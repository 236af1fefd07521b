# Convenience front end over CMake: everything builds into build/, the runnable tree is build/root/.
BUILD ?= build
JOBS ?= $(shell nproc)
CMAKE_FLAGS ?=

.PHONY: all configure build test run bench asan clean format format-check

all: build

configure:
	@cmake -S . -B $(BUILD) $(CMAKE_FLAGS) >/dev/null

build: configure
	@cmake --build $(BUILD) -j $(JOBS)

test: build
	@cd $(BUILD) && ctest -j $(JOBS) --output-on-failure

# The program and what it needs (tables, catalogs), not the tests; then it runs on the console.
run: configure
	@cmake --build $(BUILD) -j $(JOBS) --target veskapp -- --no-print-directory
	@$(BUILD)/root/veskapp

bench:
	@cmake -S . -B $(BUILD) -DVK_BENCH=ON $(CMAKE_FLAGS) >/dev/null
	@cmake --build $(BUILD) -j $(JOBS) --target benchmarks
	@for b in $(BUILD)/benchmarks/*; do echo "== $$b"; $$b; done

# The tests again under AddressSanitizer, LeakSanitizer and UBSan.
asan:
	@$(MAKE) test BUILD=build-asan CMAKE_FLAGS="-DVK_SANITIZE=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo"

# The one code style (.clang-format): format rewrites the C++ sources, format-check only checks.
CLANG_FORMAT ?= clang-format
format:
	@git ls-files '*.cpp' '*.h' | xargs $(CLANG_FORMAT) -i

format-check:
	@git ls-files '*.cpp' '*.h' | xargs $(CLANG_FORMAT) --dry-run -Werror

clean:
	rm -rf $(BUILD) build-asan
