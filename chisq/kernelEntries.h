// The kernel entries of the low-rank modules, written once for the factorisation
// (lrk_hist, lrk_hist_pair) and the extensions: one chi-square kernel over all
// features, or the mean of the kernels over features [0, split) and [split, d).
#pragma once

#include <cstddef>

#include "chiSquare.h"
#include "sampleColumns.h"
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

// The term of each stored value of a sparse `samples` against +0, in storage order.
inline void oneSidedTerms(const sampleColumns::Columns& samples, double* terms) {
    for (std::size_t k = 0; k < samples.held(); ++k) terms[k] = chiSquareTerm(samples.values[k], 0.0);
}

// The distances of samples a and b of the sparse X over the features before `split`
// (into first) and from it on (into second), a's value as the first argument of each
// term. The two columns' stored values are merged in feature order: a feature that only
// one of them stores adds its term against +0 (oneSided: oneSidedTerms of X); features
// that neither stores add +0 and are skipped, which keeps every bit of the plain loop.
// The work is the two columns' stored values, whatever d is.
inline void storedDistances(const sampleColumns::Columns& X, const double* oneSided, int a, int b, int split,
                            double& first, double& second) {
    std::size_t ka = X.begin(a), kb = X.begin(b);
    const std::size_t ea = X.end(a), eb = X.end(b);
    double distance[2] = {0.0, 0.0};
    while (ka < ea && kb < eb) {
        const int fa = X.row(ka), fb = X.row(kb);
        if (fa < fb) {
            distance[fa >= split] += oneSided[ka++];
        } else if (fb < fa) {
            distance[fb >= split] += oneSided[kb++];
        } else {
            distance[fa >= split] += chiSquareTerm(X.values[ka++], X.values[kb++]);
        }
    }
    for (; ka < ea; ++ka) distance[X.row(ka) >= split] += oneSided[ka];
    for (; kb < eb; ++kb) distance[X.row(kb) >= split] += oneSided[kb];
    first = distance[0];
    second = distance[1];
}

}  // namespace kernelEntries
