// The values a histogram may hold: finite and 0 or more. The chi-square terms of a
// negative, NaN or infinite value give numbers that look plausible and mean nothing,
// so the workflow's functions refuse them; the kernel modules themselves read any
// value. Host-free: pointers and sizes in, the first bad value out.
#pragma once

#include <cmath>
#include <cstddef>
#include <sstream>
#include <string>

namespace histogramValues {

inline bool acceptable(double value) { return value >= 0.0 && value < HUGE_VAL; }

// The first bad value in column-major order (the lowest sample, then the lowest
// feature), 0-based; found is false when every value is acceptable.
struct BadValue {
    bool found = false;
    std::size_t feature = 0;
    std::size_t sample = 0;
    double value = 0.0;
};

// A full d x n matrix: every element.
inline BadValue firstBadFull(const double* x, std::size_t d, std::size_t n) {
    BadValue bad;
    const std::size_t count = d * n;
    for (std::size_t k = 0; k < count; ++k)
        if (!acceptable(x[k])) {
            bad.found = true;
            bad.feature = k % d;
            bad.sample = k / d;
            bad.value = x[k];
            return bad;
        }
    return bad;
}

// A sparse matrix of n columns: only its stored values, so the check costs what the
// matrix stores, whatever its row count.
template <class Index>
BadValue firstBadSparse(const double* values, const Index* rows, const Index* starts, std::size_t n) {
    BadValue bad;
    for (std::size_t j = 0; j < n; ++j)
        for (std::size_t k = static_cast<std::size_t>(starts[j]); k < static_cast<std::size_t>(starts[j + 1]);
             ++k)
            if (!acceptable(values[k])) {
                bad.found = true;
                bad.feature = static_cast<std::size_t>(rows[k]);
                bad.sample = j;
                bad.value = values[k];
                return bad;
            }
    return bad;
}

// "X(3, 7) is -0.5 (sample 7, feature 3): histogram values should be finite and 0 or
// more." Numbers as %g prints them, NaN and Inf as MATLAB and Octave print them.
inline std::string message(const std::string& name, const BadValue& bad) {
    std::ostringstream text;
    text << name << "(" << bad.feature + 1 << ", " << bad.sample + 1 << ") is ";
    if (std::isnan(bad.value))
        text << "NaN";
    else if (std::isinf(bad.value))
        text << (bad.value < 0 ? "-Inf" : "Inf");
    else
        text << bad.value;
    text << " (sample " << bad.sample + 1 << ", feature " << bad.feature + 1
         << "): histogram values should be finite and 0 or more." << std::endl;
    return text.str();
}

}  // namespace histogramValues
