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
// depends on its own sample alone. The kernel entries of the new samples with the
// pivots go straight into F's first k columns: from grouped tiles of new samples for the
// two-block kernel with a full set and for two full sets that the distance code would
// read in full anyway (the same arithmetic), each tile's rows then substituted at once;
// else from hist_kernel's own distance code, one block of features at a time (so
// sparse input costs by its stored values, as there), a chunk of rows at a time. The
// substitution runs on F's rows, 32 at a time copied into a block, one vector lane per
// row, each lane the chain of one row in the order above (a few columns' chains side
// by side, sharing their loads), so every path gives the bits of the plain loop. With
// threads, blocks of rows run at once, each with its own scratch, on one team for the
// call; the factor's check is the team's first round.
#pragma once

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "blocks.h"
#include "chiSquare.h"
#include "compactFeatures.h"
#include "coreWork.h"
#include "kernelEntries.h"
#include "pairDistances.h"
#include "sampleColumns.h"
#include "simd.h"
#include "simdVector.h"
#include "skipZeros.h"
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

// Columns [c0, c0 + J) of the rows, on the vectors [v0, v0 + G) of each unit (W lanes
// each): the J chains of a lane run side by side, so that each earlier column's vector
// is loaded once for J of them. Each chain takes its operations in the order above:
// the entry, minus the earlier columns' terms from column 0 up (those in [c0, c0 + J)
// once they are final), then the division.
template <int W, int G, int J>
MEX_SIMD_INLINE void substituteColumns(const double* triangle, int c0, int v0, double* block) {
    using V = typename simd::Vector<double, W>::type;
    const double* rows[J];
    double* units[J];
    V chain[J][G];
    for (int j = 0; j < J; ++j) {
        rows[j] = triangleRow(triangle, c0 + j);
        units[j] = block + static_cast<std::size_t>(c0 + j) * blockLanes + W * v0;
        for (int v = 0; v < G; ++v) chain[j][v] = simd::load<V>(units[j] + W * v);
    }
    for (int e = 0; e < c0; ++e) {
        const double* earlier = block + static_cast<std::size_t>(e) * blockLanes + W * v0;
        V value[G];
        for (int v = 0; v < G; ++v) value[v] = simd::load<V>(earlier + W * v);
        for (int j = 0; j < J; ++j) {
            const double factor = rows[j][e];
            for (int v = 0; v < G; ++v) chain[j][v] = chain[j][v] - value[v] * factor;
        }
    }
    for (int j = 0; j < J; ++j) {
        for (int i = 0; i < j; ++i) {
            const double factor = rows[j][c0 + i];
            for (int v = 0; v < G; ++v) chain[j][v] = chain[j][v] - chain[i][v] * factor;
        }
        const double diagonal = rows[j][c0 + j];
        for (int v = 0; v < G; ++v) {
            chain[j][v] = chain[j][v] / diagonal;
            simd::store(units[j] + W * v, chain[j][v]);
        }
    }
}

// The chains on vectors of W lanes, blockLanes / W vectors per unit, G of them and J
// columns at a time (as many chains as the path's registers hold); W = 1 is the plain
// loop.
template <int W, int G, int J>
MEX_SIMD_INLINE void substituteLanes(const double* triangle, int k, double* block) {
    constexpr int vectors = blockLanes / W;
    static_assert(vectors % G == 0, "whole groups of vectors");
    int c0 = 0;
    for (; c0 + J <= k; c0 += J)
        for (int v0 = 0; v0 < vectors; v0 += G) substituteColumns<W, G, J>(triangle, c0, v0, block);
    for (; c0 < k; ++c0)
        for (int v0 = 0; v0 < vectors; v0 += G) substituteColumns<W, G, 1>(triangle, c0, v0, block);
}

inline void substitutePlain(const double* triangle, int k, double* block) {
    substituteLanes<1, 32, 1>(triangle, k, block);
}

#if MEX_SIMD_X86
__attribute__((target("avx512f"))) inline void substituteAvx512(const double* triangle, int k,
                                                                double* block) {
    substituteLanes<8, 4, 4>(triangle, k, block);
}

__attribute__((target("avx2"))) inline void substituteAvx2(const double* triangle, int k, double* block) {
    substituteLanes<4, 2, 4>(triangle, k, block);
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

using sampleColumns::Columns;

// Sample j of `samples` as d full values: a full matrix's own column, or a sparse
// column written into `scratch` (d doubles), +0 where nothing is stored.
inline const double* sampleOf(const Columns& samples, int j, double* scratch) {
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

// Samples of the factor's check per block: a tile of full samples (for d features), or
// 4096 sparse ones.
inline int checkedPerBlock(const Columns& X, int n) {
    return X.sparse ? 4096 : pairDistances::tileCapacity(X.d, n, false);
}

// Doubles of scratch factorBelongs() holds with `threads` threads: a sparse X's
// one-sided terms, or the pivots' column addresses and each thread's tile and column.
inline std::size_t factorCheckDoubles(const Columns& X, int n, unsigned threads) {
    if (X.sparse) return std::max<std::size_t>(X.held(), 1);
    const int capacity = checkedPerBlock(X, n);
    return static_cast<std::size_t>(std::max(n, 1)) +
           (chiSquare::groupedAllocation(X.d, capacity) + 2 * static_cast<std::size_t>(capacity)) *
               std::max(threads, 1u);
}

// Whether G(:, 1) is, bit for bit, the kernel column of X(:, P) against X(:, P(1)): the
// column the factorisation computes first (the first pivot's own entry is 1). A factor
// of other samples, another gamma or another kernel fails it. A sparse X is read by
// its stored values; a full one a tile of samples at a time. Blocks of samples run on
// the team; once one differs, the blocks left are skipped. `meanwhile`, when given,
// runs on the calling thread before its first block (the others check meanwhile), or
// after the check if the calling thread took no block.
template <class Meanwhile>
bool factorBelongs(simd::Level level, const Kernel& kernel, const Request& request, const int* pivots,
                   const CoreWork& work, threads::Team& team, Meanwhile meanwhile) {
    const int d = request.d;
    const int n = request.n;
    const Columns& X = request.trainingSamples;
    const int perBlock = checkedPerBlock(X, n);
    const std::size_t blockCount = (static_cast<std::size_t>(n) + perBlock - 1) / perBlock;
    std::atomic<bool> differs{false};
    if (X.sparse) {
        CoreBuffer<double> terms(work, std::max<std::size_t>(X.held(), 1));
        kernelEntries::oneSidedTerms(X, terms.data());
        bool done = false;
        team.forEachBlock(blockCount, [&](std::size_t block, unsigned thread) {
            if (thread == 0 && !done) {
                meanwhile();
                done = true;
            }
            const int lo = static_cast<int>(block) * perBlock;
            const int hi = std::min(n, lo + perBlock);
            for (int i = lo; i < hi && !differs.load(std::memory_order_relaxed); ++i) {
                double first = 0.0, second = 0.0;
                if (i > 0)
                    kernelEntries::storedDistances(X, terms.data(), pivots[0], pivots[i], kernel.firstEnd(d),
                                                   first, second);
                if (!sameBits(i == 0 ? 1.0 : kernel.entry(first, second), request.G[i])) differs.store(true);
            }
        });
        if (!done) meanwhile();
        return !differs.load();
    }
    std::vector<pairDistances::Tile> tiles;
    std::vector<CoreBuffer<double>> columns;
    for (unsigned t = 0; t < team.size(); ++t) {
        tiles.push_back(pairDistances::allocateTile(work, d, perBlock));
        columns.emplace_back(work, 2 * static_cast<std::size_t>(perBlock));
    }
    CoreBuffer<const double*> samples(work, std::max(n, 1));
    for (int i = 0; i < n; ++i) samples[i] = X.column(pivots[i]);
    const double* const first[1] = {X.column(pivots[0])};
    bool done = false;
    team.forEachBlock(blockCount, [&](std::size_t block, unsigned thread) {
        if (thread == 0 && !done) {
            meanwhile();
            done = true;
        }
        if (differs.load(std::memory_order_relaxed)) return;
        const pairDistances::Tile& tile = tiles[thread];
        double* const column = columns[thread].data();
        const int lo = static_cast<int>(block) * perBlock;
        const int count = std::min(perBlock, n - lo);
        pairDistances::copyGroupedColumns(samples.data(), lo, count, d, tile);
        double* const outs[1] = {column};
        kernelEntries::grouped(level, kernel, first, 1, tile.samples, d, 0, count, outs, column + perBlock);
        for (int j = 0; j < count; ++j)
            if (!sameBits(lo + j == 0 ? 1.0 : column[j], request.G[lo + j])) differs.store(true);
    });
    if (!done) meanwhile();
    return !differs.load();
}

inline bool factorBelongs(simd::Level level, const Kernel& kernel, const Request& request, const int* pivots,
                          const CoreWork& work, threads::Team& team) {
    return factorBelongs(level, kernel, request, pivots, work, team, [] {});
}

// ---- the pivots' samples ----

// Whether the pivots are X's first k samples in order, as a model's samples are.
inline bool pivotsLead(const int* pivots, int k) {
    for (int c = 0; c < k; ++c)
        if (pivots[c] != c) return false;
    return true;
}

// The pivots' samples as a matrix of their own: X cut to its first k samples when they
// are the pivots, else a copy of the pivots' columns (their stored values alone for a
// sparse X).
struct PivotSamples {
    CoreBuffer<double> copy;
    Columns columns;
};

inline std::size_t pivotCopyBytes(const Columns& X, const int* pivots, int k) {
    return pivotsLead(pivots, k) ? 0 : sampleColumns::takenBytes(X, pivots, k);
}

inline PivotSamples pivotSamples(const Columns& X, const int* pivots, int k, const CoreWork& work) {
    PivotSamples chosen;
    if (pivotsLead(pivots, k)) {
        chosen.columns = X;
        chosen.columns.n = k;
        return chosen;
    }
    const std::size_t bytes = pivotCopyBytes(X, pivots, k);
    chosen.copy =
        CoreBuffer<double>(work, std::max<std::size_t>((bytes + sizeof(double) - 1) / sizeof(double), 1));
    chosen.columns = sampleColumns::copyTaken(X, pivots, k, chosen.copy.data());
    return chosen;
}

// ---- the kernel entries, F(i, c) for new sample i and pivot c ----

// Distances of the new samples Y with the pivots' samples through hist_kernel's own
// distance code, with the new samples as its rows: out[i + c * stride] for sample i and
// pivot c, then finish(outs, count, rows) on each pass's distances, in cache. So the
// entries cost what hist_kernel(Y, gamma, pivots' samples) costs, on the path the
// density chooses (sparse input read by its stored values). No features: every
// distance is +0.
template <class Finish>
void distancesInto(simd::Level level, const Columns& Y, const Columns& pivots, double* out, int stride,
                   const CoreWork& work, threads::Team& team, unsigned threads, Finish finish) {
    if (Y.d == 0) {
        for (int c = 0; c < pivots.n; ++c) {
            double* const column = out + static_cast<std::size_t>(c) * stride;
            std::fill(column, column + Y.n, 0.0);
            double* const outs[1] = {column};
            finish(outs, 1, Y.n);
        }
        return;
    }
    pairDistances::fill({level, Y, pivots, false, work, threads, &team},
                        pairDistances::matrixSink(out, stride, finish));
}

// A sparse set's features [lo, hi) as a sparse matrix of their own, rows from 0: the
// stored values there copied, so that its cost follows them.
struct FeatureBlock {
    CoreBuffer<double> values;
    CoreBuffer<sampleColumns::Index> rows, starts;
    Columns columns;
};

inline FeatureBlock featureBlock(const Columns& X, int lo, int hi, const CoreWork& work) {
    using sampleColumns::Index;
    std::size_t stored = 0;
    for (std::size_t k = 0; k < X.held(); ++k) stored += X.row(k) >= lo && X.row(k) < hi;
    FeatureBlock block{CoreBuffer<double>(work, std::max<std::size_t>(stored, 1)),
                       CoreBuffer<Index>(work, std::max<std::size_t>(stored, 1)),
                       CoreBuffer<Index>(work, static_cast<std::size_t>(X.n) + 1), X};
    std::size_t at = 0;
    for (int j = 0; j < X.n; ++j) {
        block.starts[j] = static_cast<Index>(at);
        for (std::size_t k = X.begin(j); k < X.end(j); ++k)
            if (X.row(k) >= lo && X.row(k) < hi) {
                block.values[at] = X.values[k];
                block.rows[at++] = static_cast<Index>(X.row(k) - lo);
            }
    }
    block.starts[X.n] = static_cast<Index>(at);
    block.columns.d = hi - lo;
    block.columns.values = block.values.data();
    block.columns.rows = block.rows.data();
    block.columns.starts = block.starts.data();
    return block;
}

// The new samples and the pivots' samples over the features [lo, hi), as the distance
// code reads them: the sets themselves for all features, copies of the block's stored
// values for part of them (both sets sparse), and both renumbered once to the features
// they store when that pays (compactFeatures.h), so that each chunk's distances cost by
// the stored values, not by d.
struct BlockSides {
    FeatureBlock newBlock, pivotBlock;
    compactFeatures::Renumbered fewer;
    Columns newSamples, pivots;
};

inline BlockSides blockSides(const Columns& Y, const Columns& pivots, int lo, int hi, const CoreWork& work) {
    BlockSides sides;
    sides.newSamples = Y;
    sides.pivots = pivots;
    if (lo > 0 || hi < Y.d) {
        sides.newBlock = featureBlock(Y, lo, hi, work);
        sides.pivotBlock = featureBlock(pivots, lo, hi, work);
        sides.newSamples = sides.newBlock.columns;
        sides.pivots = sides.pivotBlock.columns;
    }
    const Columns& a = sides.newSamples;
    const Columns& b = sides.pivots;
    if (compactFeatures::pays(a, b, compactFeatures::storedValues(a, b))) {
        sides.fewer = compactFeatures::Renumbered(work, a, b);
        sides.newSamples = sides.fewer.A();
        sides.pivots = sides.fewer.B();
    }
    return sides;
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

// Whether the entries go through grouped tiles of new samples: for the two-block kernel
// when a set is full, and for the one-block kernel when both are full and the distance
// code would read every feature too (its full path, which makes the same operations);
// else through the distance code, which costs sparse input by its stored values.
inline bool byTiles(const Kernel& kernel, const Columns& Y, const Columns& pivots, const CoreWork& work) {
    if (kernel.split >= 0) return !Y.sparse || !pivots.sparse;
    if (Y.sparse || pivots.sparse || Y.d == 0 || Y.n == 0 || pivots.n == 0) return false;
    CoreBuffer<std::uint64_t> bits(work, std::max<std::size_t>(skipZeros::wordCount(Y.d), 1));
    return skipZeros::choosePath(Y, pivots, bits.data()) == skipZeros::Path::dense;
}

// One thread's room for a tile of new samples: the grouped tile, a pass's second
// distances, the tile's samples written full when Y is sparse, and the block of the
// substitution.
struct TileRoom {
    CoreBuffer<double> tileBlock;
    CoreBuffer<double> second;
    CoreBuffer<double> newSamples;
    CoreBuffer<double> substitution;
};

// The rows [lo, lo + rows) of F, blockLanes at a time: their k entries into `block`, the
// substitution in place, and back. Lanes past the last row hold what an earlier block
// left there; they are never stored.
inline void substituteRange(SubstituteKernel substitute, const double* triangle, int k, double* F,
                            std::size_t lo, std::size_t rows, int stride, double* block) {
    for (std::size_t start = lo; start < lo + rows; start += blockLanes) {
        const std::size_t count = std::min<std::size_t>(blockLanes, lo + rows - start);
        for (int c = 0; c < k; ++c) {
            const double* entries = F + static_cast<std::size_t>(c) * stride + start;
            std::copy(entries, entries + count, block + static_cast<std::size_t>(c) * blockLanes);
        }
        substitute(triangle, k, block);
        for (int c = 0; c < k; ++c) {
            const double* unit = block + static_cast<std::size_t>(c) * blockLanes;
            std::copy(unit, unit + count, F + static_cast<std::size_t>(c) * stride + start);
        }
    }
}

// The new samples in tiles for `threads` threads: tiles of `perTile` blocks of
// blockLanes samples, and with threads, the last blocks (as many as a tile for each
// thread) one a tile, so that the threads run out of work together.
struct TileSchedule {
    int laneBlocks, perTile, headTiles;

    TileSchedule(int m, int tileLaneBlocks, unsigned threads)
        : laneBlocks((m + blockLanes - 1) / blockLanes), perTile(tileLaneBlocks) {
        const long long tail = threads > 1 ? static_cast<long long>(threads) * perTile : 0;
        headTiles = threads > 1 ? static_cast<int>(std::max(laneBlocks - tail, 0LL) / perTile)
                                : (laneBlocks + perTile - 1) / perTile;
    }
    int headBlocks() const { return std::min(laneBlocks, headTiles * perTile); }
    std::size_t count() const { return static_cast<std::size_t>(headTiles) + (laneBlocks - headBlocks()); }
    // The first lane block of tile t and its count of them.
    void range(std::size_t t, int& first, int& blocks) const {
        if (t < static_cast<std::size_t>(headTiles)) {
            first = static_cast<int>(t) * perTile;
            blocks = std::min(perTile, laneBlocks - first);
        } else {
            first = headBlocks() + static_cast<int>(t - headTiles);
            blocks = 1;
        }
    }
};

// A set full and the two-block kernel, or both full: the new samples go through
// grouped tiles, the pivots' samples (written full when sparse) pass over them. Each
// tile is one block of work: its kernel entries into its rows of F, then the
// substitution on those rows while they are still in cache, so the whole of F is one
// round of blocks.
inline void rowsByTiles(simd::Level level, const Kernel& kernel, const Columns& Y, const Columns& pivots,
                        const double* triangle, double* F, const CoreWork& work, threads::Team& team,
                        unsigned threads) {
    const int d = Y.d, m = Y.n, k = pivots.n;
    const SubstituteKernel substitute = substituteFor(level);
    CoreBuffer<const double*> xs(work, std::max(k, 1));
    CoreBuffer<double> pivotsFull(work, pivots.sparse ? static_cast<std::size_t>(k) * d : 1);
    for (int c = 0; c < k; ++c)
        xs[c] = sampleOf(pivots, c, pivotsFull.data() + static_cast<std::size_t>(c) * d);
    const TileSchedule schedule(m, tileBlocks(d, m), threads);
    const int tileSamples = schedule.perTile * blockLanes;
    const std::size_t blockSize = static_cast<std::size_t>(k) * blockLanes;
    std::vector<TileRoom> rooms;
    for (unsigned t = 0; t < std::max(threads, 1u); ++t) {
        TileRoom room{
            CoreBuffer<double>(work, chiSquare::groupedAllocation(d, tileSamples)),
            CoreBuffer<double>(work, kernel.split >= 0 ? std::size_t{passSamples} * tileSamples : 1),
            CoreBuffer<double>(work, Y.sparse ? static_cast<std::size_t>(tileSamples) * d : 1),
            CoreBuffer<double>(work, blockSize)};
        std::fill(room.tileBlock.data(), room.tileBlock.data() + room.tileBlock.size(), 0.0);
        std::fill(room.substitution.data(), room.substitution.data() + blockSize, 0.0);
        rooms.push_back(std::move(room));
    }
    team.forEachBlock(schedule.count(), [&](std::size_t tileIndex, unsigned thread) {
        const TileRoom& room = rooms[thread];
        double* const tile = chiSquare::alignedGroups(room.tileBlock.data());
        int firstBlock, blocks;
        schedule.range(tileIndex, firstBlock, blocks);
        const int lo = firstBlock * blockLanes;
        const int count = std::min(blocks * blockLanes, m - lo);
        if (Y.sparse) {
            for (int j = 0; j < count; ++j)
                sampleOf(Y, lo + j, room.newSamples.data() + static_cast<std::size_t>(j) * d);
            chiSquare::copyGrouped(room.newSamples.data(), d, count, tile);
        } else {
            chiSquare::copyGrouped(Y.column(lo), d, count, tile);
        }
        for (int c = 0; c < k; c += passSamples) {
            const int pass = std::min(passSamples, k - c);
            double* outs[passSamples];
            for (int u = 0; u < pass; ++u) outs[u] = F + static_cast<std::size_t>(c + u) * m + lo;
            kernelEntries::grouped(level, kernel, xs.data() + c, pass, tile, d, 0, count, outs,
                                   room.second.data());
        }
        substituteRange(substitute, triangle, k, F, lo, count, m, room.substitution.data());
    });
}

// ---- the substitution over F's rows ----

// The rows of F, blockLanes at a time, on the call's team, each thread with its own
// block.
inline void substituteRows(simd::Level level, const double* triangle, int k, double* F, int m, int stride,
                           const CoreWork& work, threads::Team& team, unsigned threads) {
    const SubstituteKernel substitute = substituteFor(level);
    const std::size_t blocks = (static_cast<std::size_t>(m) + blockLanes - 1) / blockLanes;
    const std::size_t blockSize = static_cast<std::size_t>(k) * blockLanes;
    std::vector<CoreBuffer<double>> rooms;
    for (unsigned t = 0; t < std::max(threads, 1u); ++t) {
        rooms.emplace_back(work, blockSize);
        std::fill(rooms.back().data(), rooms.back().data() + blockSize, 0.0);
    }
    team.forEachBlock(blocks, [&](std::size_t b, unsigned thread) {
        substituteRange(substitute, triangle, k, F, b * blockLanes,
                        std::min<std::size_t>(blockLanes, m - b * blockLanes), stride, rooms[thread].data());
    });
}

// ---- the whole extension ----

// Threads for m new samples at rank k of d features: the entries' and the
// substitution's work must reach about 2^22 terms in all before threads pay for their
// start.
inline unsigned threadsFor(int d, int m, int k) {
    const double terms = static_cast<double>(m) * std::max(k, 1) * (static_cast<double>(std::max(d, 1)) + k);
    return threads::forWork((static_cast<std::size_t>(std::max(m, 0)) + blockLanes - 1) / blockLanes,
                            terms >= 4194304.0);
}

// The new samples [lo, lo + count) of Y as a matrix of their own (their stored values
// keep their places in Y's arrays).
inline Columns samplesFrom(const Columns& Y, int lo, int count) {
    Columns part = Y;
    part.n = count;
    if (Y.sparse)
        part.starts = Y.starts + lo;
    else
        part.full = Y.column(lo);
    return part;
}

// New samples per chunk: a chunk's entries (k per sample) take about 512 KiB for each
// thread, so that the substitution finds them in the second-level cache.
inline int chunkSamples(int k, unsigned threads) {
    const std::size_t perSample = static_cast<std::size_t>(std::max(k, 1)) * sizeof(double);
    const int lanesFitting =
        static_cast<int>(std::min<std::size_t>(512 * 1024 / perSample, 4096)) / blockLanes;
    return std::max(lanesFitting, 1) * blockLanes * static_cast<int>(std::max(threads, 1u));
}

// Doubles of scratch a call holds at most besides the pivots' copy, with `threads`
// threads: the factor's check, then in extend() L by rows, the entries' scratch and
// each thread's block of the substitution. For sparse input the entries' scratch
// follows the stored values.
inline std::size_t scratchDoubles(const Kernel& kernel, const Columns& Y, const Columns& X, int k,
                                  unsigned threads) {
    const std::size_t d = static_cast<std::size_t>(std::max(Y.d, 1));
    const std::size_t each = static_cast<std::size_t>(k) * blockLanes;
    const std::size_t chunk = static_cast<std::size_t>(chunkSamples(k, threads));
    const bool sparse = Y.sparse && X.sparse;
    std::size_t entries, shared = 0;
    const std::size_t tile = static_cast<std::size_t>(tileBlocks(Y.d, Y.n)) * blockLanes;
    // The tiles' path (rowsByTiles): each thread's tile, a pass's second distances and
    // a sparse tile written full (a placeholder double each otherwise); for the call the
    // pivots' column addresses and sparse pivots written full (or a placeholder).
    const std::size_t tiledEntries = chiSquare::groupedAllocation(Y.d, static_cast<int>(tile)) +
                                     passSamples * tile + (Y.sparse ? tile * d : 1);
    const std::size_t tiledShared =
        static_cast<std::size_t>(k) + (X.sparse ? static_cast<std::size_t>(k) * d : 1);
    if (kernel.split < 0 || sparse) {
        // The distance code's tile and a pass of sparse pivots written full, its bitmaps
        // and feature lists (a few bytes per feature); copies of each block's stored
        // values and renumbered rows, a few doubles per value; the second block's
        // distances of a chunk.
        const std::uint64_t fillBytes =
            pairDistances::scratchBytes(Y, X, compactFeatures::storedValues(Y, X), 1);
        entries = static_cast<std::size_t>((fillBytes + sizeof(double) - 1) / sizeof(double));
        if (sparse) shared = 8 * (Y.held() + X.held()) + (kernel.split >= 0 ? chunk * k : 0);
        // A chunk and the pivots may store fewer values than the features left after
        // blockSides, and the distance code then renumbers them once more.
        if (sparse)
            shared += compactFeatures::scratchBytes(compactFeatures::storedValues(Y, X)) / sizeof(double);
        // Two full sets may take the tiles instead (byTiles).
        if (!Y.sparse && !X.sparse) {
            entries = std::max(entries, tiledEntries);
            shared = std::max(shared, tiledShared);
        }
    } else {
        entries = tiledEntries;
        shared = tiledShared;
    }
    const std::size_t extension =
        static_cast<std::size_t>(k) * (k + 1) / 2 + shared + (entries + each) * std::max(threads, 1u);
    return std::max(extension, factorCheckDoubles(X, X.n, threads));
}

// F (m x r) gets its columns [0, k): the rows of the new samples, on one team of
// threads for the whole call. With a full set and the two-block kernel, tiles of new
// samples each take their entries and their substitution at once. Otherwise a chunk
// of new samples at a time, their kernel entries go straight into their rows of F
// through the distance code, then the substitution turns those rows into factor rows
// in place.
inline void extend(simd::Level level, const Kernel& kernel, const Request& request, const int* pivots, int k,
                   double* F, const CoreWork& work, threads::Team& team, unsigned threadCount) {
    const std::size_t n = static_cast<std::size_t>(request.n);
    const int m = request.m;
    // L by rows.
    CoreBuffer<double> triangle(work, std::max<std::size_t>(static_cast<std::size_t>(k) * (k + 1) / 2, 1));
    for (int e = 0; e < k; ++e)
        for (int c = e; c < k; ++c)
            triangle[static_cast<std::size_t>(c) * (c + 1) / 2 + e] = request.G[c + e * n];
    const PivotSamples chosen = pivotSamples(request.trainingSamples, pivots, k, work);
    const Columns& Y = request.newSamples;
    const bool pair = kernel.split >= 0;
    if (byTiles(kernel, Y, chosen.columns, work))
        return rowsByTiles(level, kernel, Y, chosen.columns, triangle.data(), F, work, team, threadCount);
    // Else the distance code, over each block's features.
    const int d = request.d;
    const BlockSides first = blockSides(Y, chosen.columns, 0, kernel.firstEnd(d), work);
    const BlockSides second = pair ? blockSides(Y, chosen.columns, kernel.split, d, work) : BlockSides{};
    const int chunk = chunkSamples(k, threadCount);
    CoreBuffer<double> seconds(work, pair ? static_cast<std::size_t>(std::min(chunk, m)) * k : 1);
    const double gamma = kernel.gamma;
    for (int lo = 0; lo < m; lo += chunk) {
        const int count = std::min(chunk, m - lo);
        double* const rows = F + lo;
        if (!pair) {
            distancesInto(level, samplesFrom(first.newSamples, lo, count), first.pivots, rows, m, work, team,
                          threadCount, [gamma](double* const* outs, int passCount, int width) {
                              for (int u = 0; u < passCount; ++u)
                                  for (int j = 0; j < width; ++j)
                                      outs[u][j] = chiSquareKernel(gamma, outs[u][j]);
                          });
        } else {
            const auto keep = [](double* const*, int, int) {};
            distancesInto(level, samplesFrom(second.newSamples, lo, count), second.pivots, seconds.data(),
                          count, work, team, threadCount, keep);
            distancesInto(level, samplesFrom(first.newSamples, lo, count), first.pivots, rows, m, work, team,
                          threadCount, keep);
            for (int c = 0; c < k; ++c) {
                double* const column = rows + static_cast<std::size_t>(c) * m;
                const double* const secondColumn = seconds.data() + static_cast<std::size_t>(c) * count;
                for (int i = 0; i < count; ++i) column[i] = Kernel::pair(gamma, column[i], secondColumn[i]);
            }
        }
        substituteRows(level, triangle.data(), k, rows, count, m, work, team, threadCount);
    }
}

// Zeros into columns [k, r) of the m x r F, in pieces with polls between (F may be
// gigabytes), then its columns [0, k): the new rows.
// `team` has threadCount threads.
inline void extendInto(simd::Level level, const Kernel& kernel, const Request& request, const int* pivots,
                       int k, double* F, const CoreWork& work, threads::Team& team, unsigned threadCount) {
    const std::size_t rowsDone = static_cast<std::size_t>(request.m) * k;
    const std::size_t total = static_cast<std::size_t>(request.m) * request.r;
    constexpr std::size_t piece = 131072;
    const std::size_t pieces = (total - rowsDone + piece - 1) / piece;
    team.forEachBlock(pieces, [&](std::size_t p, unsigned) {
        const std::size_t start = rowsDone + p * piece;
        std::fill(F + start, F + std::min(total, start + piece), 0.0);
    });
    if (k > 0 && request.m > 0) extend(level, kernel, request, pivots, k, F, work, team, threadCount);
}

inline void extendInto(simd::Level level, const Kernel& kernel, const Request& request, const int* pivots,
                       int k, double* F, const CoreWork& work, unsigned threadCount) {
    threads::Team team(threadCount, work);
    extendInto(level, kernel, request, pivots, k, F, work, team, threadCount);
}

}  // namespace lowRankExtension
