// Randomly pivoted Cholesky's draw (Chen, Epperly, Tropp and Webber, "Randomly
// pivoted Cholesky: practical approximation of a kernel matrix with few entry
// evaluations", 2022): the next pivot is a sample drawn with probability proportional
// to its residual diagonal, from the toolbox's own generator, so a seed gives the same
// pivots on every machine, host and flavour.
//
// The draw, exactly: the weights are the residual diagonals of the samples not yet
// pivoted, a residual that is not positive (rounding can leave it at -1e-17, or NaN)
// weighing 0. W is their sum, added one at a time in SAMPLE order (sample 1, 2, ...,
// whatever positions the factorisation has moved them to). u = uniform() * W, with
// uniform() = (next() >> 11) * 2^-53 of SplitMix64 (common/random.h). The pivot is the
// first sample, in sample order, whose running sum of weights exceeds u; if rounding
// leaves none (u = W), the last sample of positive weight. When W is not positive the
// factorisation takes the next position, as the greedy rule does, and draws nothing.
// Each step takes one draw.
//
// Host-free: the factorisation keeps its residuals by position, and `where` gives each
// sample's position.
#pragma once

#include "random.h"

namespace randomPivots {

// The position of the drawn pivot among positions [from, n): residual[p] is position
// p's residual, where[s] sample s's position (sample s is pivoted when where[s] < from).
inline int draw(SplitMix64& generator, const double* residual, const int* where, int from, int n) {
    double total = 0.0;
    for (int s = 0; s < n; ++s) {
        const int p = where[s];
        if (p >= from && residual[p] > 0.0) total += residual[p];
    }
    if (!(total > 0.0)) return from;
    const double u = generator.uniform() * total;
    double running = 0.0;
    int last = from;
    for (int s = 0; s < n; ++s) {
        const int p = where[s];
        if (p >= from && residual[p] > 0.0) {
            running += residual[p];
            last = p;
            if (running > u) return p;
        }
    }
    return last;
}

}  // namespace randomPivots
