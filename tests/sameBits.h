// Bit equality of results, for the tests with a host and those of cores alone.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

inline std::uint64_t bitsOf(double value) {
    std::uint64_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    return bits;
}

inline std::uint32_t bitsOf(float value) {
    std::uint32_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    return bits;
}

// Element-by-element bit equality, reporting the first position that differs. NaN
// matches any NaN: which of two NaN operands an operation passes on (and so its sign
// and payload) is up to the compiler's operand order, and no host tells NaNs apart.
template <class T>
::testing::AssertionResult sameBits(const std::vector<T>& expected, const std::vector<T>& actual) {
    if (expected.size() != actual.size())
        return ::testing::AssertionFailure()
               << "sizes differ: " << expected.size() << " vs " << actual.size();
    for (std::size_t k = 0; k < expected.size(); ++k) {
        if (expected[k] != expected[k] && actual[k] != actual[k]) continue;
        if (bitsOf(expected[k]) != bitsOf(actual[k]))
            return ::testing::AssertionFailure()
                   << "position " << k << ": expected " << expected[k] << ", got " << actual[k];
    }
    return ::testing::AssertionSuccess();
}
