# The README's two commands, `make run` and `make test`, and what CI and developers run besides: the
# sanitizer, ThreadSanitizer and thread-safety builds, fuzzing, the Windows build and its tests under Wine,
# the benchmarks, the formatting check and the release packages.
BUILD_DIR := build
SANITIZE_DIR := build-sanitize
WINDOWS_DIR := build-windows
TSAN_DIR := build-tsan
# ThreadSanitizer writes its reports here, so that one from a binary that an end-to-end test drives is not
# lost in the output the test reads.
TSAN_REPORTS := $(TSAN_DIR)/reports
FUZZ_DIR := build-fuzz
THREAD_SAFETY_DIR := build-thread-safety
# How long each fuzz target runs.
FUZZ_SECONDS := 300
JOBS := $(shell nproc)

.PHONY: run programs test sanitize tsan fuzz thread-safety build deps bench format format-check clean
.PHONY: package package-check
.PHONY: windows windows-configure test-windows

run: programs
	cd examples && ../$(BUILD_DIR)/tarnwick

# The two programs alone, with nothing but what building them needs.
programs:
	@./tools/install-deps.sh --programs
	cmake -S . -B $(BUILD_DIR) -G Ninja -DCMAKE_BUILD_TYPE=Release -DTARNWICK_TESTS=OFF
	cmake --build $(BUILD_DIR) -j $(JOBS) --target tarnwick tarnwick-calendar

test: build
	ctest --test-dir $(BUILD_DIR) --output-on-failure -j $(JOBS)

sanitize: deps
	cmake -S . -B $(SANITIZE_DIR) -G Ninja -DCMAKE_BUILD_TYPE=Debug -DTARNWICK_SANITIZE=ON
	cmake --build $(SANITIZE_DIR) -j $(JOBS)
	ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
		ctest --test-dir $(SANITIZE_DIR) --output-on-failure -j $(JOBS)

tsan: deps
	cmake -S . -B $(TSAN_DIR) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTARNWICK_THREAD_SANITIZE=ON
	cmake --build $(TSAN_DIR) -j $(JOBS)
	rm -rf $(TSAN_REPORTS) && mkdir -p $(TSAN_REPORTS)
	TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1:log_path=$(CURDIR)/$(TSAN_REPORTS)/report \
		ctest --test-dir $(TSAN_DIR) --output-on-failure -j $(JOBS); status=$$?; \
		for report in $(TSAN_REPORTS)/*; do [ -e "$$report" ] && cat "$$report" && status=1; done; exit $$status

fuzz:
	./tools/install-deps.sh --fuzz
	cmake -S . -B $(FUZZ_DIR) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER=clang++-16 \
		-DTARNWICK_FUZZ=ON
	cmake --build $(FUZZ_DIR) -j $(JOBS) --target fuzz-targets
	./fuzz/run.sh $(FUZZ_DIR) $(FUZZ_SECONDS) $(JOBS)

# Every target built with clang, whose thread-safety analysis checks each GUARDED_BY, REQUIRES and EXCLUDES
# against the locks actually held; a finding fails the build. Nothing is run.
thread-safety:
	./tools/install-deps.sh --fuzz
	cmake -S . -B $(THREAD_SAFETY_DIR) -G Ninja -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_COMPILER=clang++-16
	cmake --build $(THREAD_SAFETY_DIR) -j $(JOBS)

build: deps
	cmake -S . -B $(BUILD_DIR) -G Ninja -DCMAKE_BUILD_TYPE=Release -DTARNWICK_TESTS=ON
	cmake --build $(BUILD_DIR) -j $(JOBS)

# The Windows programs, cross-compiled: $(WINDOWS_DIR)/tarnwick.exe and tarnwick-calendar.exe.
windows: windows-configure
	cmake --build $(WINDOWS_DIR) -j $(JOBS) --target tarnwick tarnwick-calendar

# The Windows unit tests under Wine, then the end-to-end suite against the Windows programs through Wine.
test-windows: build windows-configure
	cmake --build $(WINDOWS_DIR) -j $(JOBS)
	./tools/run-windows-tests.sh $(WINDOWS_DIR) $(BUILD_DIR)

windows-configure: deps
	@./tools/install-deps.sh --windows
	cmake -S . -B $(WINDOWS_DIR) -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64.cmake -DCMAKE_BUILD_TYPE=Release

bench: build
	./tools/install-deps.sh --bench
	./bench/run-all.sh $(BUILD_DIR)

deps:
	@./tools/install-deps.sh

# The release artefacts: $(BUILD_DIR)/tarnwick_VERSION_amd64.deb and
# $(WINDOWS_DIR)/tarnwick-VERSION-windows-x86_64.zip.
package: build windows
	@./tools/install-deps.sh --package
	cd $(BUILD_DIR) && cpack -G DEB
	cd $(WINDOWS_DIR) && cpack -G ZIP

package-check: package
	./tools/check-packages.sh $(BUILD_DIR) $(WINDOWS_DIR)

# Every C++ file of the repository in the house style of .clang-format.
FORMATTED = $(shell git ls-files '*.cc' '*.h')
format:
	@./tools/install-deps.sh --format
	clang-format-14 -i $(FORMATTED)

format-check:
	@./tools/install-deps.sh --format
	clang-format-14 --dry-run --Werror $(FORMATTED)

clean:
	rm -rf $(BUILD_DIR) $(SANITIZE_DIR) $(TSAN_DIR) $(FUZZ_DIR) $(THREAD_SAFETY_DIR) $(WINDOWS_DIR)
