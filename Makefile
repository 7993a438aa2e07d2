# Front door: `make demo`, `make test`, `make bench`, `make package`. CMake does the building.
BUILD      ?= build
ASAN_BUILD ?= build-asan
TSAN_BUILD ?= build-tsan
JOBS       ?= $(shell nproc)
OCTAVE     ?= octave-cli --no-gui --norc --no-history --quiet

FUZZ_SECONDS ?= 600
FUZZ_SEED    ?= $(shell date +%s)

.PHONY: all deps build test test-asan tsan fuzz demo bench package release clean

all: build

deps:
	bash scripts/install-deps demo test

# Everything: modules in every flavour, the stand-in host, tests and benchmarks, and the
# Windows cross-builds when MinGW-w64 (and wine) are installed (-U lets CMake look for
# them again after `make demo` turned them off).
build: deps
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=Release -DMEX_MEXA64=ON -DMEX_TESTS=ON -DMEX_BENCH=ON -UMEX_MEXW32 -UMEX_LINUX32 -UMEX_MEXW64
	cmake --build $(BUILD) -j $(JOBS)

# The shipped module files, in the stand-in host and in Octave; build_toolbox and the
# Octave package; then the same C++ tests on a build of modules and stand-in host
# under AddressSanitizer and UBSan.
test: build test-asan
	ctest --test-dir $(BUILD) --output-on-failure -j $(JOBS)

test-asan: deps
	cmake -S . -B $(ASAN_BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DMEX_SANITIZE=ON
	cmake --build $(ASAN_BUILD) -j $(JOBS)
	ctest --test-dir $(ASAN_BUILD) --output-on-failure -j $(JOBS)

# The C++ tests of the threaded code (label "threads": worker threads at several counts,
# and stops in threaded calls) on a build under ThreadSanitizer, which reports any data
# race between the calling thread and the workers.
tsan: deps
	cmake -S . -B $(TSAN_BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DMEX_SANITIZE=ON -DMEX_SANITIZER=thread
	cmake --build $(TSAN_BUILD) -j $(JOBS)
	TSAN_OPTIONS=halt_on_error=1 ctest --test-dir $(TSAN_BUILD) --output-on-failure -j $(JOBS) -L threads

# Random calls of every module for FUZZ_SECONDS each: in the sanitised build through
# the stand-in host, then from Octave with its own kinds of array; any failure is
# printed with the command that makes that one call again. Octave runs under 8 GiB of
# address space, as in `make test`, so that no call's output outgrows the machine.
fuzz: build
	cmake -S . -B $(ASAN_BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DMEX_SANITIZE=ON
	cmake --build $(ASAN_BUILD) -j $(JOBS) --target fuzz_modules
	$(ASAN_BUILD)/tests/fuzz/fuzz_modules --seed $(FUZZ_SEED) --seconds $(FUZZ_SECONDS)
	cd $(BUILD)/toolbox && ulimit -v 8388608 && $(OCTAVE) --eval "addpath('$(CURDIR)/tests/octave'); fuzz_octave($(FUZZ_SEED), [], $(FUZZ_SECONDS));"

# Only what the demo needs: the Octave modules, their help texts and the demos. The
# build's own output goes to a log, shown in part only when the build fails.
demo:
	@bash scripts/install-deps demo
	@mkdir -p $(BUILD)
	@echo "demo: building the Octave modules in $(BUILD) with $(JOBS) jobs (log: $(BUILD)/demo-build.log)"
	@{ cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=Release -DMEX_MEXA64=OFF -DMEX_TESTS=OFF -DMEX_BENCH=OFF -DMEX_MEXW32=OFF -DMEX_LINUX32=OFF -DMEX_MEXW64=OFF && \
	   cmake --build $(BUILD) -j $(JOBS); } > $(BUILD)/demo-build.log 2>&1 || \
	 { tail -n 40 $(BUILD)/demo-build.log; echo "demo: the build failed; the whole log is $(BUILD)/demo-build.log"; exit 1; }
	@echo "demo: running toolbox_demo in Octave, from $(BUILD)/toolbox (pictures go to the temporary folder)"
	@cd $(BUILD)/toolbox && $(OCTAVE) --eval "toolbox_demo"

# Also installs the peers (VLFeat, scikit-learn) and gnuplot; writes JSON figures, a
# table and a plot into $(BUILD)/bench/results, and the linear classifier's rounds
# beside scikit-learn into $(BUILD)/bench/linear.
bench: build
	bash scripts/install-deps bench
	cmake --build $(BUILD) --target benchmarks -j $(JOBS)
	bash bench/run $(BUILD)
	bash bench/linear/run $(BUILD)

# The Octave package build/mextoolbox-VERSION.tar.gz, made from the source tree.
package:
	bash scripts/make-package $(BUILD)

# The Octave package and, beside it, the prebuilt MATLAB archives: the .mexa64 modules
# for 64-bit Linux, and the .mexw64 modules for 64-bit Windows once the build makes
# them (scripts/make-release says when it does not).
release: build package
	bash scripts/make-release $(BUILD)

clean:
	rm -rf $(BUILD) $(ASAN_BUILD) $(TSAN_BUILD)
