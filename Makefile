# Front door: `make demo`, `make test`, `make bench`. CMake does the building.
BUILD      ?= build
ASAN_BUILD ?= build-asan
JOBS       ?= $(shell nproc)
OCTAVE     ?= octave-cli --no-gui --norc --no-history --quiet

.PHONY: all deps build test test-asan demo bench clean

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

demo: build
	cd $(BUILD)/toolbox && $(OCTAVE) --eval "toolbox_demo"

# Also installs the peers (VLFeat, scikit-learn) and gnuplot; writes JSON figures, a
# table and a plot into $(BUILD)/bench/results.
bench: build
	bash scripts/install-deps --bench
	cmake --build $(BUILD) --target benchmarks -j $(JOBS)
	bash bench/run $(BUILD)

clean:
	rm -rf $(BUILD) $(ASAN_BUILD)
