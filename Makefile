# Front door: `make demo`, `make test`, `make bench`. CMake does the building.
BUILD      ?= build
ASAN_BUILD ?= build-asan
JOBS       ?= $(shell nproc)
OCTAVE     ?= octave-cli --no-gui --norc --no-history --quiet

FUZZ_SECONDS ?= 600
FUZZ_SEED    ?= $(shell date +%s)

.PHONY: all deps build test test-asan fuzz demo bench clean

all: build

deps:
	bash scripts/install-deps

build: deps
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=Release
	cmake --build $(BUILD) -j $(JOBS)

# The shipped module files, in the stand-in host and in Octave; then the same C++
# tests on a build of modules and stand-in host under AddressSanitizer and UBSan.
test: build test-asan
	ctest --test-dir $(BUILD) --output-on-failure -j $(JOBS)

test-asan: deps
	cmake -S . -B $(ASAN_BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DMEX_SANITIZE=ON
	cmake --build $(ASAN_BUILD) -j $(JOBS)
	ctest --test-dir $(ASAN_BUILD) --output-on-failure -j $(JOBS)

# Random calls of every module in the sanitised build for FUZZ_SECONDS; any failure is
# printed with the command that makes that one call again.
fuzz: deps
	cmake -S . -B $(ASAN_BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DMEX_SANITIZE=ON
	cmake --build $(ASAN_BUILD) -j $(JOBS) --target fuzz_modules
	$(ASAN_BUILD)/tests/fuzz/fuzz_modules --seed $(FUZZ_SEED) --seconds $(FUZZ_SECONDS)

demo: build
	cd $(BUILD)/toolbox && $(OCTAVE) --eval "toolbox_demo"

bench: build
	cmake --build $(BUILD) --target benchmarks -j $(JOBS)
	bash bench/run $(BUILD)

clean:
	rm -rf $(BUILD) $(ASAN_BUILD)
