// Sparse inputs for the chi-square tests: matrices with few non-zero values, their
// sparse form (explicit zeros included), and forcing the modules' path.
#pragma once

#include <cmath>
#include <cstdlib>
#include <limits>
#include <random>
#include <vector>

#include "moduleTest.h"

// A d x n matrix whose elements are non-zero with probability `density`: histogram
// values, or (special) signed zeros, infinities, NaN, negative and subnormal values.
inline std::vector<double> fewValues(int d, int n, double density, bool special, unsigned seed) {
    const double inf = std::numeric_limits<double>::infinity();
    const double pool[] = {-0.0, 1.0, -1.0, 2.0, -2.0, 0.5, inf, -inf, std::nan(""), 1e-300, 4.9e-324, -3e-310, 1e300};
    std::mt19937 generator(seed);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    std::vector<double> X(static_cast<std::size_t>(d) * n, 0.0);
    for (double& x : X) {
        if (unit(generator) >= density) continue;
        x = special && generator() % 3 == 0 ? pool[generator() % (sizeof pool / sizeof pool[0])] : unit(generator);
    }
    return X;
}

// The sparse matrix whose full() is X: every element whose bits are not +0 is stored,
// and so is every `zeros`-th +0, as an explicit zero.
inline host::Array sparseOf(const std::vector<double>& X, int d, int n, int zeros = 0) {
    std::vector<std::size_t> starts{0}, rows;
    std::vector<double> values;
    int counter = 0;
    for (int j = 0; j < n; ++j) {
        for (int f = 0; f < d; ++f) {
            const double x = X[f + static_cast<std::size_t>(j) * d];
            if (bitsOf(x) != 0 || (zeros > 0 && ++counter % zeros == 0)) {
                rows.push_back(static_cast<std::size_t>(f));
                values.push_back(x);
            }
        }
        starts.push_back(rows.size());
    }
    return host::sparseColumns(d, n, starts, rows, values, values.size() + 3);
}

// Forces the path that skips zeros ("sparse") or the full one ("dense") while it lives;
// "" leaves the choice to the module.
class ChiSquarePath {
public:
    explicit ChiSquarePath(const char* path) {
        if (*path)
            setenv("MEXTOOLBOX_CHISQ", path, 1);
        else
            unsetenv("MEXTOOLBOX_CHISQ");
    }
    ~ChiSquarePath() { unsetenv("MEXTOOLBOX_CHISQ"); }
    ChiSquarePath(const ChiSquarePath&) = delete;
    ChiSquarePath& operator=(const ChiSquarePath&) = delete;
};
inline const char* const chiSquarePaths[] = {"sparse", "dense", ""};
