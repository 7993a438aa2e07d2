// The kernel entries of the low-rank modules, written once for the factorisation
// (lrk_hist, lrk_hist_pair) and the extensions: one chi-square kernel over all
// features, or the mean of the kernels over features [0, split) and [split, d).
#pragma once

#include <cstddef>

#include "chiSquare.h"
#include "simd.h"

namespace kernelEntries {

// The kernel of a factor: split < 0 is one block (lrk_hist), else two (lrk_hist_pair).
struct Kernel {
    double gamma;
    int split;  // -1: one block

    // The two-block entry: the second block's kernel added to the first's, halved.
    static double pair(double gamma, double firstDistance, double secondDistance) {
        const double firstKernel = chiSquareKernel(gamma, firstDistance);
        const double secondKernel = chiSquareKernel(gamma, secondDistance);
        return (secondKernel + firstKernel) * 0.5;
    }

    // The entry of a pair from its distances over the blocks (`second` unused for one).
    double entry(double firstDistance, double secondDistance) const {
        return split < 0 ? chiSquareKernel(gamma, firstDistance) : pair(gamma, firstDistance, secondDistance);
    }

    // Where the first block ends: d for one block.
    int firstEnd(int d) const { return split < 0 ? d : split; }
};

constexpr int maxSamples = chiSquare::maxSamplesPerPass;

// Kernel entries of the samples xs[u] (u < count <= maxSamples) with the grouped
// samples [lo, hi), into outs[u][j - lo]; `second` has room for count x (hi - lo)
// doubles (the second block's distances).
inline void grouped(simd::Level level, const Kernel& kernel, const double* const* xs, int count,
                    const double* groupedSamples, int d, int lo, int hi, double* const* outs,
                    double* second) {
    const int width = hi - lo;
    chiSquare::distances(level, {xs, count, groupedSamples, d, 0, kernel.firstEnd(d), lo, hi, outs});
    if (kernel.split < 0) {
        for (int u = 0; u < count; ++u)
            for (int j = 0; j < width; ++j) outs[u][j] = chiSquareKernel(kernel.gamma, outs[u][j]);
        return;
    }
    double* seconds[maxSamples];
    for (int u = 0; u < count; ++u) seconds[u] = second + static_cast<std::size_t>(u) * width;
    chiSquare::distances(level, {xs, count, groupedSamples, d, kernel.split, d, lo, hi, seconds});
    for (int u = 0; u < count; ++u)
        for (int j = 0; j < width; ++j) outs[u][j] = Kernel::pair(kernel.gamma, outs[u][j], seconds[u][j]);
}

}  // namespace kernelEntries
