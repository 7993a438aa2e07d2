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
#include "simdVector.h"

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

// distance += one feature's term for each lane: chiSquareTerm's operations on W pairs.
template <class V>
MEX_SIMD_INLINE void addTerm(V& distance, double x, const V& y) {
    const V sum = x + y;
    // Where the sum compares equal to zero (either sign) divide by 1; NaN stays.
    const V denominator = sum == 0.0 ? V{} + 1.0 : sum;
    const V difference = x - y;
    distance = distance + difference * difference / denominator;
}

#if MEX_SIMD_X86

// While a group is computed, the same feature of the group this far ahead is fetched,
// so that a long run of groups streams from memory at the rate the divisions take it.
// A prefetch never faults, so reaching past the end of the copy is harmless.
constexpr std::size_t prefetchGroups = 2;

// Forced inline: GCC 12 dropped a call to it when left to inline it, as a function that
// only prefetches has no effect it can see.
MEX_SIMD_INLINE void prefetchAhead(const Distances& task, const double* y, int f) {
    _mm_prefetch(reinterpret_cast<const char*>(y + (prefetchGroups * task.d + f) * lanes), _MM_HINT_T0);
}

// Whether group g's eight lanes all lie within [lo, hi).
inline bool wholeGroup(const Distances& task, std::size_t group) {
    const std::size_t start = group * lanes;
    return start >= static_cast<std::size_t>(task.lo) && start + lanes <= static_cast<std::size_t>(task.hi);
}

MEX_SIMD_VECTOR_CODE_BEGIN

// One pass of `samples` samples of one side over the groups, on vectors of W lanes:
// each group of eight is lanes / W vectors side by side.
template <int W, int samples>
MEX_SIMD_INLINE void distancesPass(const Distances& task, int u0) {
    using V = typename simd::Vector<double, W>::type;
    constexpr int parts = lanes / W;
    const std::size_t groupEnd = groupCount(task.hi);
    for (std::size_t group = static_cast<std::size_t>(task.lo) / lanes; group < groupEnd; ++group) {
        const double* y = groupStart(task, group);
        V distance[samples][parts] = {};
        for (int f = task.first; f < task.end; ++f) {
            prefetchAhead(task, y, f);
            for (int part = 0; part < parts; ++part) {
                const V yf = simd::load<V>(y + static_cast<std::size_t>(f) * lanes + part * W);
                for (int u = 0; u < samples; ++u) addTerm(distance[u][part], task.xs[u0 + u][f], yf);
            }
        }
        for (int u = 0; u < samples; ++u) {
            const bool whole = wholeGroup(task, group);
            double stored[lanes];
            double* out = whole ? task.outs[u0 + u] + (group * lanes - task.lo) : stored;
            for (int part = 0; part < parts; ++part) simd::store(out + part * W, distance[u][part]);
            if (!whole) storeGroup(task, u0 + u, group, stored);
        }
    }
}

template <int samples>
__attribute__((target("avx512f"))) void distancesAvx512Pass(const Distances& task, int u0) {
    distancesPass<8, samples>(task, u0);
}

template <int samples>
__attribute__((target("avx2"))) void distancesAvx2Pass(const Distances& task, int u0) {
    distancesPass<4, samples>(task, u0);
}

MEX_SIMD_VECTOR_CODE_END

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
