# The two everyday commands are `make demo` and `make test`; both set up a fresh machine first.
BUILD ?= build
CMAKE_FLAGS ?= -DCMAKE_BUILD_TYPE=RelWithDebInfo
JOBS ?= $(shell nproc)

.PHONY: all deps configure build demo test soak bench peer-bench clean check-asan check-tsan fuzz format-check \
        install uninstall deb ardour-check

all: build

deps:
	@scripts/deps

configure: deps
	@cmake -S . -B $(BUILD) -G Ninja $(CMAKE_FLAGS) >/dev/null

build: configure
	@cmake --build $(BUILD) -j $(JOBS)

demo: build
	@$(BUILD)/vostral demo

test: build
	@cd $(BUILD) && ctest --output-on-failure -j $(JOBS) -LE soak

# PREFIX (default /usr/local) and DESTDIR as usual: `make install PREFIX=$$HOME/.local` for one user.
PREFIX ?= /usr/local
install: build
	@DESTDIR="$(DESTDIR)" cmake --install $(BUILD) --prefix "$(PREFIX)"

# Removes exactly what `make install` puts under the same PREFIX (and DESTDIR); nothing else is touched.
INSTALLED = bin/vostral lib/vostral lib/lv2/vostral.lv2 lib/clap/vostral.clap lib/vst3/vostral.vst3 \
            share/man/man1/vostral.1.gz \
            share/bash-completion/completions/vostral share/applications/vostral-live.desktop share/doc/vostral
uninstall:
	@test -n "$(PREFIX)" || { echo "PREFIX is empty."; exit 1; }
	@for f in $(INSTALLED); do rm -rf "$(DESTDIR)$(PREFIX)/$$f"; done

# A Debian package of the same tree under /usr: $(BUILD)/vostral_<version>_<arch>.deb.
deb: build
	@cd $(BUILD) && cpack -G DEB

# The long runs left out of `make test`: thirty minutes of audio through `vostral` in bounded memory.
soak: build
	@cd $(BUILD) && ctest --output-on-failure -V -L soak

# The LV2 plug-in in a headless Ardour 7 session (Debian's ardour package), outside the test suite.
ardour-check: build
	@BUILD=$(BUILD) tests/ardour/ardour_session_check.sh LV2 urn:zurano:vostral:stereo

bench: build
	@$(BUILD)/vostral_bench
	@$(BUILD)/vostral_editor_bench --benchmark_counters_tabular=true

# The strip against chains of single-purpose plug-ins (a script kept beside the project), headed by the
# processor and the kernel path the strip runs on.
PEER_BENCH ?= ../shared/peer-bench/run
peer-bench: build
	@$(BUILD)/vostral_bench --machine
	@$(PEER_BENCH)

# ---- Quality gates: each builds in a folder of its own and fails on the first report ----
SAN_COMMON := -fno-omit-frame-pointer -fno-sanitize-recover=all
ASAN_FLAGS := -fsanitize=address,undefined $(SAN_COMMON)
TSAN_FLAGS := -fsanitize=thread $(SAN_COMMON)
FUZZ_FLAGS := -fsanitize=fuzzer-no-link,address,undefined $(SAN_COMMON)
SAN_ENV := ASAN_OPTIONS=halt_on_error=1:abort_on_error=0:detect_leaks=1:detect_stack_use_after_return=1:strict_init_order=1 \
           UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 LSAN_OPTIONS=suppressions=$(CURDIR)/tests/lsan.supp
TSAN_ENV := TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1
FUZZ_SECONDS ?= 60
FUZZ_TARGETS := fuzz_class_info fuzz_state_file fuzz_properties

# The whole suite under AddressSanitizer and UndefinedBehaviorSanitizer. Tests that load the plug-in into
# hosts built elsewhere (lv2file, jalv, Ardour) are left to the ordinary suite: those hosts carry no sanitizer
# runtime for an instrumented library to link against.
ASAN_OUTSIDE_HOSTS := ^Lv2File\.|^lv2_jalv_realtime$$|^lv2_jalv_editor$$|^vst3_ardour_scan$$|^vst3_ardour_session$$
# The typed-value round trip through `vostral live` chains a menu, an edit field and key chords whose
# timing a sanitized window cannot keep up with on a loaded machine; the ordinary suite runs it.
ASAN_SLOW_KEYS := ^LiveTest\.AValueTypedAfterARightClickIsAppliedAndTheKeysUndoIt$$
check-asan: deps
	@cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
	    "-DCMAKE_C_FLAGS=$(ASAN_FLAGS)" "-DCMAKE_CXX_FLAGS=$(ASAN_FLAGS)" >/dev/null
	@cmake --build build-asan -j $(JOBS)
	@cd build-asan && $(SAN_ENV) ctest --output-on-failure -j $(JOBS) -LE soak -E '$(ASAN_OUTSIDE_HOSTS)|$(ASAN_SLOW_KEYS)'

# A host thread and an editor thread on one loaded unit, under ThreadSanitizer.
check-tsan: deps
	@cmake -S . -B build-tsan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
	    "-DCMAKE_C_FLAGS=$(TSAN_FLAGS)" "-DCMAKE_CXX_FLAGS=$(TSAN_FLAGS)" >/dev/null
	@cmake --build build-tsan -j $(JOBS) --target test_concurrency vostral_component
	@cd build-tsan && $(TSAN_ENV) ./test_concurrency

# libFuzzer targets (clang) over the state reader, class-info restore and the property surface, each run
# for FUZZ_SECONDS from its seed corpus in fuzz/corpus/.
fuzz: deps
	@CC=clang-14 CXX=clang++-14 cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
	    "-DCMAKE_C_FLAGS=$(FUZZ_FLAGS)" "-DCMAKE_CXX_FLAGS=$(FUZZ_FLAGS)" -DVOSTRAL_FUZZ=ON >/dev/null
	@cmake --build build-fuzz -j $(JOBS) --target $(FUZZ_TARGETS)
	@set -e; for t in $(FUZZ_TARGETS); do \
	    mkdir -p build-fuzz/corpus/$$t; \
	    echo "== $$t ($(FUZZ_SECONDS) s)"; \
	    $(SAN_ENV) build-fuzz/$$t -max_total_time=$(FUZZ_SECONDS) -print_final_stats=1 \
	        -artifact_prefix=build-fuzz/$$t- build-fuzz/corpus/$$t fuzz/corpus/$$t; \
	done

# Every C++ source of the project checked against the checked-in .clang-format; nothing is rewritten.
CLANG_FORMAT ?= clang-format-14
FORMAT_SOURCES = $(shell find bench clap dsp formats framework fuzz lv2 platform plugin protocol tests tools ui vst3 \
                     -name '*.cpp' -o -name '*.h')
format-check: deps
	@$(CLANG_FORMAT) --dry-run -Werror $(FORMAT_SOURCES)

clean:
	rm -rf $(BUILD) build-asan build-tsan build-fuzz
