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
    const double pool[] = {-0.0, 1.0,          -1.0,   2.0,      -2.0,    0.5,  inf,
                           -inf, std::nan(""), 1e-300, 4.9e-324, -3e-310, 1e300};
    std::mt19937 generator(seed);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    std::vector<double> X(static_cast<std::size_t>(d) * n, 0.0);
    for (double& x : X) {
        if (unit(generator) >= density) continue;
        x = special && generator() % 3 == 0 ? pool[generator() % (sizeof pool / sizeof pool[0])]
                                            : unit(generator);
    }
    return X;
}

// The sparse matrix whose full() is X: every element whose bits are not +0 is stored,
// and so is every `zeros`-th +0, as an explicit zero. With `rowCount` (at least d) rows,
// row f of X is row f * (rowCount / d), spread out in the same order, and the other
// rows are +0.
inline host::Array sparseOf(const std::vector<double>& X, int d, int n, int zeros = 0,
                            std::size_t rowCount = 0) {
    const std::size_t spread = rowCount > 0 && d > 0 ? rowCount / d : 1;
    std::vector<std::size_t> starts{0}, rows;
    std::vector<double> values;
    int counter = 0;
    for (int j = 0; j < n; ++j) {
        for (int f = 0; f < d; ++f) {
            const double x = X[f + static_cast<std::size_t>(j) * d];
            if (bitsOf(x) != 0 || (zeros > 0 && ++counter % zeros == 0)) {
                rows.push_back(static_cast<std::size_t>(f) * spread);
                values.push_back(x);
            }
        }
        starts.push_back(rows.size());
    }
    return host::sparseColumns(rowCount > 0 ? rowCount : d, n, starts, rows, values, values.size() + 3);
}

// Shapes for the tests of sparse input: d features, n samples of X and m of Y, each
// element non-zero with probability `density`, and the special values or not. They
// include an all-zero matrix, groups of samples whose union holds every feature, and
// enough samples for several tiles of each path.
struct SparseShape {
    int d, n, m;
    double density;
    bool special;
};
inline const SparseShape sparseShapes[] = {
    {1, 9, 3, 0.3, true},      {40, 37, 11, 0.05, true},    {300, 30, 7, 0.0, false}, {64, 21, 5, 0.9, true},
    {2000, 60, 9, 0.3, false}, {5000, 19, 6, 0.002, false}, {130, 45, 17, 0.02, true}};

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
