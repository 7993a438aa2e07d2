// Factor rows of new samples for a factor of lrk_hist or lrk_hist_pair, shared by
// lrk_hist_extend and lrk_hist_pair_extend.
//
// For a factor G with pivot order P and rank k (the leading columns whose diagonal
// entry is positive), the row f of a new sample y solves L f' = b by forward
// substitution, L = G(1:k, 1:k) and b the kernel entries of the k pivots' samples
// X(:, P(1:k)) with y. Entry c of f takes the operations the factorisation takes for a
// sample it has not pivoted: the kernel entry, minus f(e) * G(c, e) for e = 1, 2, ...,
// c-1, one product at a time, then one division by G(c, c). So a training sample that
// was never pivoted comes back with the bits of its row of G.
//
// Only the pivots' samples and the k x k pivot block of G are used, and each row
// depends on its own sample alone. New samples go in tiles: their kernel entries with
// the pivots come from the chi-square vector paths into k x 32 blocks, and the
// substitution runs on each block in place, one vector lane per sample, each lane the
// chain of one row in the order above, so every path gives the bits of the plain loop.
// With threads, tiles of new samples run at once, each with its own scratch.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "blocks.h"
#include "chiSquare.h"
#include "coreWork.h"
#include "kernelEntries.h"
#include "pairDistances.h"
#include "sampleColumns.h"
#include "simd.h"
#include "simdVector.h"
#include "threads.h"

namespace lowRankExtension {

using kernelEntries::Kernel;

constexpr int passSamples = chiSquare::maxSamplesPerPass;

// ---- the substitution ----

// New samples per block: one substitution chain per sample, side by side.
constexpr int blockLanes = 32;

// `block` holds k units of blockLanes doubles, unit c the kernel entries of pivot c;
// each becomes the column c of the rows. `triangle` is L by rows: row c, entries 0..c,
// from triangle + c (c + 1) / 2.
using SubstituteKernel = void (*)(const double* triangle, int k, double* block);

inline const double* triangleRow(const double* triangle, int c) {
    return triangle + static_cast<std::size_t>(c) * (c + 1) / 2;
}

MEX_SIMD_VECTOR_CODE_BEGIN

// The chains on vectors of W lanes, blockLanes / W vectors per unit; W = 1 is the plain
// loop.
template <int W>
MEX_SIMD_INLINE void substituteLanes(const double* triangle, int k, double* block) {
    using V = typename simd::Vector<double, W>::type;
    constexpr int vectors = blockLanes / W;
    for (int c = 0; c < k; ++c) {
        const double* row = triangleRow(triangle, c);
        double* unit = block + static_cast<std::size_t>(c) * blockLanes;
        V chain[vectors];
        for (int v = 0; v < vectors; ++v) chain[v] = simd::load<V>(unit + W * v);
        for (int e = 0; e < c; ++e) {
            const double factor = row[e];
            const double* earlier = block + static_cast<std::size_t>(e) * blockLanes;
            for (int v = 0; v < vectors; ++v) chain[v] = chain[v] - simd::load<V>(earlier + W * v) * factor;
        }
        const double diagonal = row[c];
        for (int v = 0; v < vectors; ++v) simd::store(unit + W * v, chain[v] / diagonal);
    }
}

inline void substitutePlain(const double* triangle, int k, double* block) {
    substituteLanes<1>(triangle, k, block);
}

#if MEX_SIMD_X86
__attribute__((target("avx512f"))) inline void substituteAvx512(const double* triangle, int k,
                                                                double* block) {
    substituteLanes<8>(triangle, k, block);
}

__attribute__((target("avx2"))) inline void substituteAvx2(const double* triangle, int k, double* block) {
    substituteLanes<4>(triangle, k, block);
}
#endif

MEX_SIMD_VECTOR_CODE_END

inline SubstituteKernel substituteFor(simd::Level level) {
#if MEX_SIMD_X86
    if (level == simd::Level::avx512) return substituteAvx512;
    if (level == simd::Level::avx2) return substituteAvx2;
#else
    (void)level;
#endif
    return substitutePlain;
}

// What the checks read from the inputs Y, X, gamma, G, P.
struct Request {
    sampleColumns::Columns newSamples;       // Y, full or sparse
    sampleColumns::Columns trainingSamples;  // X, full or sparse
    int m;                                   // new samples
    int d;                                   // features
    int n;                                   // training samples
    double gamma;
    const double* G;
    int r;                // columns of G, and of F
    const double* order;  // P, 1-based, n entries
};

// Sample j of `samples` as d full values: a full matrix's own column, or a sparse
// column written into `scratch` (d doubles), +0 where nothing is stored.
inline const double* sampleOf(const sampleColumns::Columns& samples, int j, double* scratch) {
    if (!samples.sparse) return samples.column(j);
    std::fill(scratch, scratch + samples.d, 0.0);
    samples.scatter(j, scratch);
    return scratch;
}

// The rank of the factor: its leading columns whose diagonal entry is positive.
inline int rankOf(const Request& request) {
    const int most = std::min(request.n, request.r);
    int k = 0;
    while (k < most && request.G[k + static_cast<std::size_t>(k) * request.n] > 0.0) ++k;
    return k;
}

// Bit equality, any NaN matching any NaN: which of two NaN operands an operation passes
// on is the compiler's choice.
inline bool sameBits(double a, double b) {
    if (a != a && b != b) return true;
    std::uint64_t x, y;
    std::memcpy(&x, &a, sizeof x);
    std::memcpy(&y, &b, sizeof y);
    return x == y;
}

// Whether G(:, 1) is, bit for bit, the kernel column of X(:, P) against X(:, P(1)): the
// column the factorisation computes first (the first pivot's own entry is 1). A factor
// of other samples, another gamma or another kernel fails it. Reads each sample once,
// a tile of them at a time.
inline bool factorBelongs(simd::Level level, const Kernel& kernel, const Request& request, const int* pivots,
                          const CoreWork& work) {
    const int d = request.d;
    const int n = request.n;
    const sampleColumns::Columns& X = request.trainingSamples;
    const pairDistances::Tile tile =
        pairDistances::allocateTile(work, d, pairDistances::tileCapacity(d, n, false));
    CoreBuffer<const double*> samples(work, std::max(n, 1));
    // A sparse X is written out a tile of samples at a time, and its first pivot once.
    const std::size_t scratchSamples = X.sparse ? static_cast<std::size_t>(tile.capacity) + 1 : 0;
    CoreBuffer<double> scratch(work, std::max<std::size_t>(scratchSamples * d, 1));
    for (int i = 0; i < n && !X.sparse; ++i) samples[i] = X.column(pivots[i]);
    const double* const first[1] = {
        sampleOf(X, pivots[0], scratch.data() + static_cast<std::size_t>(tile.capacity) * d)};
    CoreBuffer<double> column(work, 2 * static_cast<std::size_t>(tile.capacity));
    bool belongs = true;
    for (int lo = 0; lo < n && belongs; lo = ::blocks::blockEnd(lo, tile.capacity, n)) {
        const int count = std::min(tile.capacity, n - lo);
        for (int j = 0; j < count && X.sparse; ++j)
            samples[lo + j] = sampleOf(X, pivots[lo + j], scratch.data() + static_cast<std::size_t>(j) * d);
        pairDistances::copyGroupedColumns(samples.data(), lo, count, d, tile);
        double* const outs[1] = {column.data()};
        kernelEntries::grouped(level, kernel, first, 1, tile.samples, d, 0, count, outs,
                               column.data() + tile.capacity);
        for (int j = 0; j < count && belongs; ++j) {
            const double expected = lo + j == 0 ? 1.0 : column[j];
            belongs = sameBits(expected, request.G[lo + j]);
        }
        work.pollStop();
    }
    return belongs;
}

// New samples per tile for d features: as many as fit in about 256 KiB (at most 256),
// a multiple of blockLanes, so that each pass of pivots over the tile reads their
// features once; no more than the m new samples need.
inline int tileBlocks(int d, int m) {
    const std::size_t perSample = static_cast<std::size_t>(std::max(d, 1)) * sizeof(double);
    const int fitting =
        static_cast<int>(std::min<std::size_t>(std::max<std::size_t>(256 * 1024 / perSample, 1), 256));
    const int needed = (m + blockLanes - 1) / blockLanes;
    return std::min(std::max(fitting / blockLanes, 1), needed);
}

// Doubles of scratch each thread of extend() takes: the tile, its entries, the second
// block's distances and a sparse Y's samples written full.
inline std::size_t threadScratchDoubles(int d, int m, int k, bool sparseY) {
    const int blocks = tileBlocks(d, m);
    const std::size_t samples = static_cast<std::size_t>(blocks) * blockLanes;
    return chiSquare::groupedAllocation(d, blocks * blockLanes) + samples * k + passSamples * blockLanes +
           (sparseY ? samples * d : 0);
}

// Doubles extend() takes once: L by rows, and a sparse X's pivot samples written full.
inline std::size_t sharedScratchDoubles(int d, int k, bool sparseX) {
    return static_cast<std::size_t>(k) * (k + 1) / 2 + (sparseX ? static_cast<std::size_t>(k) * d : 0) + k;
}

// Threads for m new samples at rank k of d features: a tile's work must reach about
// 2^22 terms in all before threads pay for their start.
inline unsigned threadsFor(int d, int m, int k) {
    const int tiles = (m + tileBlocks(d, m) * blockLanes - 1) / std::max(tileBlocks(d, m) * blockLanes, 1);
    return threads::forWork(static_cast<std::size_t>(std::max(tiles, 0)),
                            static_cast<double>(m) * std::max(k, 1) * std::max(d, 1) >= 4194304.0);
}

// One thread's room for a tile of new samples.
struct TileRoom {
    CoreBuffer<double> tileBlock;
    CoreBuffer<double> entries;
    CoreBuffer<double> second;
    CoreBuffer<double> newSamples;
};

// F (m x r) gets its columns [0, k): the rows of the new samples.
inline void extend(simd::Level level, const Kernel& kernel, const Request& request, const int* pivots, int k,
                   double* F, const CoreWork& work, unsigned threadCount) {
    const int d = request.d;
    const int m = request.m;
    const std::size_t n = static_cast<std::size_t>(request.n);
    // L by rows, and the pivots' samples.
    CoreBuffer<double> triangle(work, std::max<std::size_t>(static_cast<std::size_t>(k) * (k + 1) / 2, 1));
    for (int c = 0; c < k; ++c)
        for (int e = 0; e <= c; ++e)
            triangle[static_cast<std::size_t>(c) * (c + 1) / 2 + e] = request.G[c + e * n];
    const sampleColumns::Columns& X = request.trainingSamples;
    const sampleColumns::Columns& Y = request.newSamples;
    CoreBuffer<const double*> xs(work, std::max(k, 1));
    // A sparse X gives its k pivots' samples written out in full.
    const std::size_t pivotDoubles = X.sparse ? static_cast<std::size_t>(k) * d : 0;
    CoreBuffer<double> pivotSamples(work, std::max<std::size_t>(pivotDoubles, 1));
    for (int c = 0; c < k; ++c)
        xs[c] = sampleOf(X, pivots[c], pivotSamples.data() + static_cast<std::size_t>(c) * d);

    // The new samples go through a tile as the kernel matrix's do. The tile's entries
    // are kept in blocks of blockLanes samples, each block its k units one after the
    // other, which the substitution then streams through.
    const int blocks = tileBlocks(d, m);
    const int tileSamples = blocks * blockLanes;
    const std::size_t blockSize = static_cast<std::size_t>(k) * blockLanes;
    const SubstituteKernel substitute = substituteFor(level);
    const std::size_t tiles = (static_cast<std::size_t>(m) + tileSamples - 1) / tileSamples;
    const unsigned threadsUsed =
        static_cast<unsigned>(std::max<std::size_t>(std::min<std::size_t>(threadCount, tiles), 1));
    std::vector<TileRoom> rooms;
    for (unsigned t = 0; t < threadsUsed; ++t) {
        TileRoom room{CoreBuffer<double>(work, chiSquare::groupedAllocation(d, tileSamples)),
                      CoreBuffer<double>(work, std::max<std::size_t>(blocks * blockSize, 1)),
                      CoreBuffer<double>(work, passSamples * blockLanes),
                      CoreBuffer<double>(work, Y.sparse ? static_cast<std::size_t>(tileSamples) * d : 1)};
        std::fill(room.tileBlock.data(), room.tileBlock.data() + room.tileBlock.size(), 0.0);
        std::fill(room.entries.data(), room.entries.data() + room.entries.size(), 0.0);
        rooms.push_back(std::move(room));
    }
    threads::forEachBlock(threadsUsed, tiles, work, [&](std::size_t tileIndex, unsigned thread) {
        const TileRoom& room = rooms[thread];
        double* const tile = chiSquare::alignedGroups(room.tileBlock.data());
        double* const entries = room.entries.data();
        const int lo = static_cast<int>(tileIndex) * tileSamples;
        const int count = std::min(tileSamples, m - lo);
        if (Y.sparse) {
            for (int j = 0; j < count; ++j)
                sampleOf(Y, lo + j, room.newSamples.data() + static_cast<std::size_t>(j) * d);
            chiSquare::copyGrouped(room.newSamples.data(), d, count, tile);
        } else {
            chiSquare::copyGrouped(Y.column(lo), d, count, tile);
        }
        for (int c = 0; c < k; c += passSamples) {
            const int pass = std::min(passSamples, k - c);
            for (int first = 0; first < count; first += blockLanes) {
                double* const block = entries + first / blockLanes * blockSize;
                double* outs[passSamples];
                for (int u = 0; u < pass; ++u) outs[u] = block + static_cast<std::size_t>(c + u) * blockLanes;
                kernelEntries::grouped(level, kernel, xs.data() + c, pass, tile, d, first,
                                       std::min(count, first + blockLanes), outs, room.second.data());
            }
        }
        // Lanes past `count` hold what an earlier tile left there; they are never stored.
        for (int first = 0; first < count; first += blockLanes) {
            double* const block = entries + first / blockLanes * blockSize;
            substitute(triangle.data(), k, block);
            const int rows = std::min(blockLanes, count - first);
            for (int c = 0; c < k; ++c) {
                const double* unit = block + static_cast<std::size_t>(c) * blockLanes;
                std::copy(unit, unit + rows, F + static_cast<std::size_t>(c) * m + lo + first);
            }
        }
    });
}

// Zeros into columns [k, r) of the m x r F, in pieces with polls between (F may be
// gigabytes), then its columns [0, k): the new rows.
inline void extendInto(simd::Level level, const Kernel& kernel, const Request& request, const int* pivots,
                       int k, double* F, const CoreWork& work, unsigned threadCount) {
    const std::size_t rowsDone = static_cast<std::size_t>(request.m) * k;
    const std::size_t total = static_cast<std::size_t>(request.m) * request.r;
    constexpr std::size_t piece = 131072;
    const std::size_t pieces = (total - rowsDone + piece - 1) / piece;
    threads::forEachBlock(
        static_cast<unsigned>(std::min<std::size_t>(threadCount, std::max<std::size_t>(pieces, 1))), pieces,
        work, [&](std::size_t p, unsigned) {
            const std::size_t start = rowsDone + p * piece;
            std::fill(F + start, F + std::min(total, start + piece), 0.0);
        });
    if (k > 0 && request.m > 0) extend(level, kernel, request, pivots, k, F, work, threadCount);
}

}  // namespace lowRankExtension
