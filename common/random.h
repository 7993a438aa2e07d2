// The toolbox's own random numbers, the same on every machine, host and flavour.
//
// Randomised algorithms (random pivots, coordinate orders, cross-validation folds) draw
// from this generator alone, seeded by the user's 'Seed', never from the host's random
// state. The generator is SplitMix64: a 64-bit state advanced by 0x9E3779B97F4A7C15
// each draw and mixed by two xor-shift-multiply rounds. Its output is defined on 64-bit
// unsigned integers, so any compiler and word size give the same sequence:
//   next()          the next 64-bit value;
//   uniform()       (next() >> 11) * 2^-53, a double in [0, 1) with 53 random bits;
//   below(n)        an integer in [0, n), unbiased: a value v is used as v % n unless it
//                   falls in the last, incomplete stretch of 2^64 values, then redrawn.
#pragma once

#include <cstdint>

class SplitMix64 {
public:
    explicit SplitMix64(std::uint64_t seed) : state_(seed) {}

    std::uint64_t next() {
        std::uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }

    double uniform() { return static_cast<double>(next() >> 11) * 0x1.0p-53; }

    // n > 0.
    std::uint64_t below(std::uint64_t n) {
        const std::uint64_t incomplete = (0 - n) % n;  // 2^64 mod n
        for (;;) {
            const std::uint64_t value = next();
            if (value <= UINT64_MAX - incomplete) return value % n;
        }
    }

private:
    std::uint64_t state_;
};
