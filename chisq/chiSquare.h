// The chi-square distance and kernel shared by every chi-square module, so that all
// of them give the same bits for the same pair of samples, and the vector paths that
// compute many distances at once with those bits.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <utility>

#include "exponential.h"
#include "simd.h"

// One feature's term: (x - y)^2 / (x + y), with the denominator 1 where the sum
// compares equal to zero. Nothing else is special-cased: negative sums give negative
// terms, NaN propagates.
inline double chiSquareTerm(double x, double y) {
    const double sum = x + y;
    const double denominator = (sum == 0.0) ? 1.0 : sum;
    const double difference = x - y;
    return difference * difference / denominator;
}

// exp((-gamma) * distance): the negation first, then the product, then exp.
inline double chiSquareKernel(double gamma, double distance) { return mexmath::exp((-gamma) * distance); }

// Many distances at once. The samples on one side are copied feature-major in groups
// of eight ("grouped"): sample j is lane j % 8 of group j / 8, and feature f of a group
// is eight consecutive doubles, so a vector path loads one feature of eight samples
// with one contiguous load. Each vector lane is one pair and runs exactly the
// operations of the plain loop (distancesPlain: the terms summed from +0 in increasing
// order of feature) in the same order (IEEE arithmetic is correctly
// rounded at any width), so every path gives the bits of the plain loop; the lanes
// only let the divider work on eight pairs at once.
namespace chiSquare {

constexpr int lanes = 8;

inline std::size_t groupCount(int n) { return (static_cast<std::size_t>(n) + lanes - 1) / lanes; }

// Doubles in the grouped copy of n samples of d features; lanes past n stay zero.
inline std::size_t groupedSize(int d, int n) { return groupCount(n) * lanes * static_cast<std::size_t>(d); }

// Scratch for a grouped copy comes from the host's allocator with room for one group
// more, so that the copy can start on a 64-byte line: one feature of a group is then
// one cache line.
inline std::size_t groupedAllocation(int d, int n) { return groupedSize(d, n) + lanes; }

inline double* alignedGroups(void* block) {
    const std::uintptr_t address = reinterpret_cast<std::uintptr_t>(block);
    return reinterpret_cast<double*>((address + 63) & ~static_cast<std::uintptr_t>(63));
}

inline std::size_t groupedPosition(int d, int sample, int feature) {
    const std::size_t group = static_cast<std::size_t>(sample) / lanes;
    return (group * d + feature) * lanes + static_cast<std::size_t>(sample) % lanes;
}

// Copies the d x n column-major X into the zero-filled `grouped`.
inline void copyGrouped(const double* X, int d, int n, double* grouped) {
    for (int i = 0; i < n; ++i) {
        const double* sample = X + static_cast<std::size_t>(i) * d;
        double* lane = grouped + groupedPosition(d, i, 0);
        for (int f = 0; f < d; ++f) lane[static_cast<std::size_t>(f) * lanes] = sample[f];
    }
}

// Exchanges the features of samples a and b in the grouped copy.
inline void exchangeGrouped(double* grouped, int d, int a, int b) {
    double* laneA = grouped + groupedPosition(d, a, 0);
    double* laneB = grouped + groupedPosition(d, b, 0);
    for (int f = 0; f < d; ++f)
        std::swap(laneA[static_cast<std::size_t>(f) * lanes], laneB[static_cast<std::size_t>(f) * lanes]);
}

// What one call computes: the distances over features [first, end) from each of
// `count` samples xs[u] (contiguous features) to the grouped samples j in [lo, hi);
// that of xs[u] and j goes to outs[u][j - lo]. Nothing else is written.
struct Distances {
    const double* const* xs;
    int count;
    const double* grouped;
    int d;
    int first, end;
    int lo, hi;
    double* const* outs;
};

// Most samples of one side a vector path takes per pass over a group: each has its
// own accumulators, so the divisions of several pairs are in flight together, and
// each load of the group's features serves them all.
constexpr int maxSamplesPerPass = 4;

inline const double* groupStart(const Distances& task, std::size_t group) {
    return task.grouped + group * task.d * lanes;
}

// Stores one group's eight distances of sample u: straight to the output when the
// group lies within [lo, hi), else only the lanes that do.
inline void storeGroup(const Distances& task, int u, std::size_t group, const double* distances) {
    const std::ptrdiff_t start = static_cast<std::ptrdiff_t>(group * lanes);
    for (int lane = 0; lane < lanes; ++lane) {
        const std::ptrdiff_t j = start + lane;
        if (j >= task.lo && j < task.hi) task.outs[u][j - task.lo] = distances[lane];
    }
}

inline void distancesPlain(const Distances& task) {
    for (int u = 0; u < task.count; ++u) {
        for (int j = task.lo; j < task.hi; ++j) {
            const double* y = task.grouped + groupedPosition(task.d, j, 0);
            double distance = 0.0;
            for (int f = task.first; f < task.end; ++f)
                distance += chiSquareTerm(task.xs[u][f], y[static_cast<std::size_t>(f) * lanes]);
            task.outs[u][j - task.lo] = distance;
        }
    }
}

#if MEX_SIMD_X86

// While a group is computed, the same feature of the group this far ahead is fetched,
// so that a long run of groups streams from memory at the rate the divisions take it.
// A prefetch never faults, so reaching past the end of the copy is harmless.
constexpr std::size_t prefetchGroups = 2;

inline void prefetchAhead(const Distances& task, const double* y, int f) {
    _mm_prefetch(reinterpret_cast<const char*>(y + (prefetchGroups * task.d + f) * lanes), _MM_HINT_T0);
}

// Whether group g's eight lanes all lie within [lo, hi).
inline bool wholeGroup(const Distances& task, std::size_t group) {
    const std::size_t start = group * lanes;
    return start >= static_cast<std::size_t>(task.lo) && start + lanes <= static_cast<std::size_t>(task.hi);
}

template <int samples>
__attribute__((target("avx512f"))) void distancesAvx512Pass(const Distances& task, int u0) {
    const __m512d zero = _mm512_setzero_pd();
    const __m512d one = _mm512_set1_pd(1.0);
    const std::size_t groupEnd = groupCount(task.hi);
    for (std::size_t group = static_cast<std::size_t>(task.lo) / lanes; group < groupEnd; ++group) {
        const double* y = groupStart(task, group);
        __m512d distance[samples];
        for (int u = 0; u < samples; ++u) distance[u] = zero;
        for (int f = task.first; f < task.end; ++f) {
            prefetchAhead(task, y, f);
            const __m512d yf = _mm512_loadu_pd(y + static_cast<std::size_t>(f) * lanes);
            for (int u = 0; u < samples; ++u) {
                const __m512d xf = _mm512_set1_pd(task.xs[u0 + u][f]);
                const __m512d sum = _mm512_add_pd(xf, yf);
                // Where the sum compares equal to zero (either sign) divide by 1; NaN stays.
                const __mmask8 sumIsZero = _mm512_cmp_pd_mask(sum, zero, _CMP_EQ_OQ);
                const __m512d denominator = _mm512_mask_blend_pd(sumIsZero, sum, one);
                const __m512d difference = _mm512_sub_pd(xf, yf);
                distance[u] = _mm512_add_pd(
                    distance[u], _mm512_div_pd(_mm512_mul_pd(difference, difference), denominator));
            }
        }
        for (int u = 0; u < samples; ++u) {
            if (wholeGroup(task, group)) {
                _mm512_storeu_pd(task.outs[u0 + u] + (group * lanes - task.lo), distance[u]);
            } else {
                double stored[lanes];
                _mm512_storeu_pd(stored, distance[u]);
                storeGroup(task, u0 + u, group, stored);
            }
        }
    }
}

// The same with 256-bit vectors: each group of eight is two halves of four lanes.
template <int samples>
__attribute__((target("avx2"))) void distancesAvx2Pass(const Distances& task, int u0) {
    const __m256d zero = _mm256_setzero_pd();
    const __m256d one = _mm256_set1_pd(1.0);
    const std::size_t groupEnd = groupCount(task.hi);
    for (std::size_t group = static_cast<std::size_t>(task.lo) / lanes; group < groupEnd; ++group) {
        const double* y = groupStart(task, group);
        __m256d distance[samples][2];
        for (int u = 0; u < samples; ++u) distance[u][0] = distance[u][1] = zero;
        for (int f = task.first; f < task.end; ++f) {
            prefetchAhead(task, y, f);
            for (int half = 0; half < 2; ++half) {
                const __m256d yf = _mm256_loadu_pd(y + static_cast<std::size_t>(f) * lanes + half * 4);
                for (int u = 0; u < samples; ++u) {
                    const __m256d xf = _mm256_set1_pd(task.xs[u0 + u][f]);
                    const __m256d sum = _mm256_add_pd(xf, yf);
                    const __m256d sumIsZero = _mm256_cmp_pd(sum, zero, _CMP_EQ_OQ);
                    const __m256d denominator = _mm256_blendv_pd(sum, one, sumIsZero);
                    const __m256d difference = _mm256_sub_pd(xf, yf);
                    distance[u][half] = _mm256_add_pd(
                        distance[u][half], _mm256_div_pd(_mm256_mul_pd(difference, difference), denominator));
                }
            }
        }
        for (int u = 0; u < samples; ++u) {
            if (wholeGroup(task, group)) {
                double* out = task.outs[u0 + u] + (group * lanes - task.lo);
                _mm256_storeu_pd(out, distance[u][0]);
                _mm256_storeu_pd(out + 4, distance[u][1]);
            } else {
                double stored[lanes];
                _mm256_storeu_pd(stored, distance[u][0]);
                _mm256_storeu_pd(stored + 4, distance[u][1]);
                storeGroup(task, u0 + u, group, stored);
            }
        }
    }
}

// Takes the samples of one side in passes of four, then two, then one.
template <template <int> class Pass>
void distancesInPasses(const Distances& task) {
    int u = 0;
    for (; u + 4 <= task.count; u += 4) Pass<4>::run(task, u);
    for (; u + 2 <= task.count; u += 2) Pass<2>::run(task, u);
    for (; u < task.count; ++u) Pass<1>::run(task, u);
}

template <int samples>
struct Avx512Pass {
    static void run(const Distances& task, int u0) { distancesAvx512Pass<samples>(task, u0); }
};
template <int samples>
struct Avx2Pass {
    static void run(const Distances& task, int u0) { distancesAvx2Pass<samples>(task, u0); }
};

#endif

// The distances of `task` on the path `level`; every path gives the same bits.
inline void distances(simd::Level level, const Distances& task) {
    if (task.lo >= task.hi) return;
#if MEX_SIMD_X86
    if (level == simd::Level::avx512) return distancesInPasses<Avx512Pass>(task);
    if (level == simd::Level::avx2) return distancesInPasses<Avx2Pass>(task);
#else
    (void)level;
#endif
    distancesPlain(task);
}

}  // namespace chiSquare
