// Chi-square distances that skip the features where both samples are zero.
//
// Such a feature adds exactly +0 (see sampleColumns.h), so skipping it keeps every bit
// as long as the other terms are added in feature order. The samples of one side are
// kept in groups of eight, each over the union of its samples' features ("held"): the
// rising list of those features, and eight values per held feature, +0 where a sample
// has none. The samples of the other side, up to four at a time (a "pass"), are read
// full (a full column, or a sparse one written into scratch), with the rising list of
// the features any of them holds. A group and a pass go through the union of both
// lists in increasing order, and every lane runs exactly the operations of
// chiSquare::distancesPlain on the values it has there, so every path gives the bits of the
// plain loop over all features; the work is proportional to the union instead of d.
#pragma once

#include <algorithm>
#include <climits>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "chiSquare.h"
#include "sampleColumns.h"
#include "simd.h"
#include "simdVector.h"

namespace skipZeros {

using sampleColumns::Columns;
constexpr int lanes = chiSquare::lanes;
constexpr int maxPassSamples = chiSquare::maxSamplesPerPass;

inline std::size_t wordCount(int d) { return (static_cast<std::size_t>(d) + 63) / 64; }

inline int popCount(std::uint64_t bits) {
#if defined(__GNUC__)
    return __builtin_popcountll(bits);
#else
    int count = 0;
    for (; bits != 0; bits &= bits - 1) ++count;
    return count;
#endif
}

// The position of the lowest set bit of a word that is not zero.
inline int lowestBit(std::uint64_t bits) {
#if defined(__GNUC__)
    return __builtin_ctzll(bits);
#else
    int position = 0;
    for (; (bits & 1) == 0; bits >>= 1) ++position;
    return position;
#endif
}

// Which path a call takes: by the density it sees, unless MEXTOOLBOX_CHISQ names one
// ("dense" or "sparse"; both give the same bits, so tests run each on the same input).
enum class Path { dense, sparse };

inline bool requested(Path& path) {
    const char* name = std::getenv("MEXTOOLBOX_CHISQ");
    if (name == nullptr) return false;
    if (std::strcmp(name, "dense") == 0)
        path = Path::dense;
    else if (std::strcmp(name, "sparse") == 0)
        path = Path::sparse;
    else
        return false;
    return true;
}

// Sets the bits of the features sample j holds.
inline void markFeatures(const Columns& columns, int j, std::uint64_t* bits) {
    columns.forEachValue(j, [bits](int f, double) { bits[f / 64] |= std::uint64_t(1) << (f % 64); });
}

inline std::size_t countBits(const std::uint64_t* bits, std::size_t words) {
    std::size_t count = 0;
    for (std::size_t w = 0; w < words; ++w) count += static_cast<std::size_t>(popCount(bits[w]));
    return count;
}

// The mean share of the features that groups of `size` consecutive samples hold
// together, from up to `most` groups spread evenly over the samples; `bits` is scratch
// of wordCount(d) words.
inline double heldShare(const Columns& columns, int size, int most, std::uint64_t* bits) {
    const std::size_t words = wordCount(columns.d);
    const int groups = (columns.n + size - 1) / size;
    if (groups == 0 || columns.d == 0) return 0.0;
    const int taken = std::min(groups, most);
    double share = 0.0;
    for (int t = 0; t < taken; ++t) {
        const int group = static_cast<int>(static_cast<long long>(t) * groups / taken);
        std::fill(bits, bits + words, 0);
        for (int j = group * size; j < std::min(columns.n, (group + 1) * size); ++j)
            markFeatures(columns, j, bits);
        share += static_cast<double>(countBits(bits, words)) / columns.d;
    }
    return share / taken;
}

// Skipping pays while the union of a group's and a pass's features stays below this
// share of all features; above it the full path's contiguous loads win.
constexpr double sparseUpTo = 0.6;

// The path for groups of eight samples of `grouped` against passes of four of
// `passing`: the share of features a group and a pass hold together, estimated from
// samples of each side as if their features were independent.
inline Path choosePath(const Columns& grouped, const Columns& passing, std::uint64_t* bits) {
    Path path = Path::dense;
    if (requested(path)) return path;
    constexpr int sampledGroups = 32;
    const double a = heldShare(grouped, lanes, sampledGroups, bits);
    if (a >= sparseUpTo) return Path::dense;
    const double b = heldShare(passing, maxPassSamples, sampledGroups, bits);
    return 1.0 - (1.0 - a) * (1.0 - b) < sparseUpTo ? Path::sparse : Path::dense;
}

// What ends a list of features: no feature reaches it, since d < 2^31.
constexpr std::uint32_t endOfFeatures = UINT32_MAX;

// One group of eight samples over the features they hold.
struct Group {
    const std::uint32_t* features;  // the held features, rising, then endOfFeatures
    const double* values;           // eight per held feature in that order, then eight zeros
    std::size_t held;
};

// Doubles of arena a group of `held` features takes: its values, then its features.
inline std::size_t groupDoubles(std::size_t held) { return (held + 1) * lanes + (held + 2) / 2; }

// The held features of each group of eight samples, for sizing the tiles; `bits` is
// wordCount(d) words of scratch.
inline void countHeld(const Columns& columns, std::uint64_t* bits, std::size_t* held) {
    const std::size_t words = wordCount(columns.d);
    const int groups = (columns.n + lanes - 1) / lanes;
    for (int group = 0; group < groups; ++group) {
        std::fill(bits, bits + words, 0);
        for (int j = group * lanes; j < std::min(columns.n, (group + 1) * lanes); ++j)
            markFeatures(columns, j, bits);
        held[group] = countBits(bits, words);
    }
    std::fill(bits, bits + words, 0);
}

// Writes the features whose bits are set, rising, then endOfFeatures, into `list`;
// clears the bits; returns how many there are. With `rowOf`, also notes each one's place.
inline std::size_t listFeatures(std::uint64_t* bits, std::size_t words, std::uint32_t* list,
                                std::uint32_t* rowOf = nullptr) {
    std::size_t count = 0;
    for (std::size_t w = 0; w < words; ++w) {
        for (std::uint64_t word = bits[w]; word != 0; word &= word - 1) {
            const std::uint32_t f =
                static_cast<std::uint32_t>(w * 64 + static_cast<std::size_t>(lowestBit(word)));
            if (rowOf) rowOf[f] = static_cast<std::uint32_t>(count);
            list[count++] = f;
        }
        bits[w] = 0;
    }
    list[count] = endOfFeatures;
    return count;
}

// Builds group `group` of `columns` at `at` (groupDoubles of zeros). `bits` (clear,
// wordCount(d) words) and `rowOf` (d entries) are scratch.
inline Group buildGroup(const Columns& columns, int group, std::size_t held, double* at, std::uint64_t* bits,
                        std::uint32_t* rowOf) {
    auto* features = reinterpret_cast<std::uint32_t*>(at + (held + 1) * lanes);
    const int first = group * lanes, end = std::min(columns.n, first + lanes);
    for (int j = first; j < end; ++j) markFeatures(columns, j, bits);
    listFeatures(bits, wordCount(columns.d), features, rowOf);
    for (int j = first; j < end; ++j) {
        const int lane = j - first;
        columns.forEachValue(
            j, [&](int f, double value) { at[static_cast<std::size_t>(rowOf[f]) * lanes + lane] = value; });
    }
    return {features, at, held};
}

// Up to four samples of the other side, full, and the features any of them holds.
struct Pass {
    const double* xs[maxPassSamples];
    int count;
    const std::uint32_t* features;  // rising, then endOfFeatures
};

MEX_SIMD_VECTOR_CODE_BEGIN

// The two lists of features are merged as the distances go: each step takes the
// smaller of the two next features (both lists move on when they are equal), and the
// group's values there, or its row of zeros when the group holds none. The selects are
// plain arithmetic, so the merge costs no mispredicted branches. A row of a group's
// eight values is lanes / W vectors of W lanes; W = 1 is the plain loop.
template <int W, int samples>
MEX_SIMD_INLINE void groupPassLanes(const Group& group, const Pass& pass, int u0, double* distances) {
    using V = typename simd::Vector<double, W>::type;
    constexpr int parts = lanes / W;
    V sum[samples][parts] = {};
    std::size_t i = 0, j = 0;
    for (;;) {
        const std::uint32_t a = group.features[i], b = pass.features[j];
        const std::uint32_t f = a < b ? a : b;
        if (f == endOfFeatures) break;
        const double* y = group.values + (a == f ? i : group.held) * lanes;
        i += a == f;
        j += b == f;
        for (int part = 0; part < parts; ++part) {
            const V yf = simd::load<V>(y + part * W);
            for (int u = 0; u < samples; ++u) chiSquare::addTerm(sum[u][part], pass.xs[u0 + u][f], yf);
        }
    }
    for (int u = 0; u < samples; ++u)
        for (int part = 0; part < parts; ++part) simd::store(distances + u * lanes + part * W, sum[u][part]);
}

#if MEX_SIMD_X86
template <int samples>
__attribute__((target("avx512f"))) void groupPassAvx512(const Group& group, const Pass& pass, int u0,
                                                        double* distances) {
    groupPassLanes<8, samples>(group, pass, u0, distances);
}

template <int samples>
__attribute__((target("avx2"))) void groupPassAvx2(const Group& group, const Pass& pass, int u0,
                                                   double* distances) {
    groupPassLanes<4, samples>(group, pass, u0, distances);
}
#endif

MEX_SIMD_VECTOR_CODE_END

template <int samples>
void groupPass(simd::Level level, const Group& group, const Pass& pass, int u0, double* distances) {
#if MEX_SIMD_X86
    if (level == simd::Level::avx512) return groupPassAvx512<samples>(group, pass, u0, distances);
    if (level == simd::Level::avx2) return groupPassAvx2<samples>(group, pass, u0, distances);
#else
    (void)level;
#endif
    groupPassLanes<1, samples>(group, pass, u0, distances);
}

// The distances of every pass sample to the samples j in [lo, hi) of the groups, whose
// first sample is `first` (groups[g] holds samples first + 8g ...); that of pass
// sample u and sample j goes to outs[u][j - lo].
inline void distances(simd::Level level, const Pass& pass, const Group* groups, int first, int lo, int hi,
                      double* const* outs) {
    double lanesOut[maxPassSamples * lanes];
    for (int group = (lo - first) / lanes; first + group * lanes < hi; ++group) {
        int u = 0;
        const auto store = [&](int count) {
            for (int v = u; v < u + count; ++v)
                for (int lane = 0; lane < lanes; ++lane) {
                    const int j = first + group * lanes + lane;
                    if (j >= lo && j < hi) outs[v][j - lo] = lanesOut[(v - u) * lanes + lane];
                }
        };
        for (; u + 4 <= pass.count; u += 4) {
            groupPass<4>(level, groups[group], pass, u, lanesOut);
            store(4);
        }
        for (; u + 2 <= pass.count; u += 2) {
            groupPass<2>(level, groups[group], pass, u, lanesOut);
            store(2);
        }
        for (; u < pass.count; ++u) {
            groupPass<1>(level, groups[group], pass, u, lanesOut);
            store(1);
        }
    }
}

}  // namespace skipZeros
