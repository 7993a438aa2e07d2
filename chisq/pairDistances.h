// Chi-square distances between every sample of one set and every sample of another, or
// of one set among itself, full or sparse: the distance code of hist_kernel,
// hist_distance and hist_gamma, so their distances have the same bits.
//
// The rows are the samples of A, the columns those of B. The samples of A go through
// tiles; those of B pass over each tile up to four at a time. Where the distances of a
// pass go, and what becomes of them, is the caller's: a sink gives
//   double* const* columns(int i, int count, int lo)
//       where the distances of B's samples i + u (u < count) to A's samples j in
//       [lo, hi) go: to columns(...)[u][j - lo], for any hi of the tile;
//   void written(int i, int count, int lo, int hi, double* const* outs)
//       called once they are there.
// Tiles come in increasing order of rows, so each column receives its rows in order.
// With `symmetric`, A and B are the same samples and only rows below the diagonal are
// asked for: a pass may also write rows at or above i + u of column i + u, which a
// sink skips or overwrites later.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "blocks.h"
#include "chiSquare.h"
#include "mexhost.h"
#include "sampleColumns.h"
#include "simd.h"
#include "skipZeros.h"

namespace pairDistances {

using sampleColumns::Columns;

// Most samples of one set whose n x n matrix keeps every position within 32-bit signed
// integers.
constexpr std::size_t maxSquareSamples = 46340;

// Where column c of a matrix with `rows` rows starts; 64-bit, so an n x m result
// never overflows whatever sizes the host creates.
inline std::size_t columnStart(int rows, int c) { return static_cast<std::size_t>(c) * static_cast<std::size_t>(rows); }

// Copies the strict lower triangle of the n x n matrix M into the upper one, tile by
// tile, so that the strided writes along rows stay within cache.
inline void mirrorLowerTriangle(double* M, int n) {
    constexpr int tile = 64;
    for (int jStart = 0; jStart < n; jStart += tile) {
        pollInterrupt();
        const int jEnd = std::min(n, jStart + tile);
        for (int iStart = jStart; iStart < n; iStart += tile) {
            const int iEnd = std::min(n, iStart + tile);
            for (int j = jStart; j < jEnd; ++j)
                for (int i = std::max(iStart, j + 1); i < iEnd; ++i) M[j + columnStart(n, i)] = M[i + columnStart(n, j)];
        }
    }
}

// The full path's tile: samples of A copied feature-major in groups of eight as
// chiSquare::distances reads them, as many as fit in about 256 KiB (a multiple of
// eight, at least eight), so that the tile stays in the second-level cache while every
// sample of B passes over it. The host frees it if it abandons the call.
struct Tile {
    void* block;
    double* samples;
    int capacity;
};

constexpr std::size_t tileBytes = 256 * 1024;
// A sparse B is written full for each pass; a larger tile (in the third-level cache)
// makes that once per more samples: 8 MiB, 104 samples of 10000 features.
constexpr std::size_t tileBytesForSparsePasses = 8 * 1024 * 1024;

// Samples of d features in a tile for n samples, when the passing samples are sparse
// (written full for each pass) or not.
inline int tileCapacity(int d, int n, bool sparsePasses) {
    const std::size_t bytes = sparsePasses ? tileBytesForSparsePasses : tileBytes;
    const std::size_t perSample = static_cast<std::size_t>(std::max(d, 1)) * sizeof(double);
    const std::size_t fitting = std::max<std::size_t>(bytes / perSample, chiSquare::lanes);
    const std::size_t needed = chiSquare::groupCount(std::max(n, 1)) * chiSquare::lanes;
    return static_cast<int>(std::min(fitting, needed) / chiSquare::lanes * chiSquare::lanes);
}

// The largest scratch a call holds, in doubles: the full path's tile and, for a sparse
// B, a pass of its samples written full. The path that skips zeros holds about as
// much, or a few times the values of one group of samples. None grows with d x n.
inline std::size_t scratchDoubles(const Columns& A, const Columns& B) {
    const std::size_t tile = chiSquare::groupedAllocation(A.d, tileCapacity(A.d, A.n, B.sparse));
    const std::size_t pass = B.sparse ? static_cast<std::size_t>(chiSquare::maxSamplesPerPass) * A.d : 0;
    return tile + pass;
}

inline Tile allocateTile(int d, int capacity) {
    void* block = mxCalloc(chiSquare::groupedAllocation(d, capacity), sizeof(double));
    return {block, chiSquare::alignedGroups(block), capacity};
}

// The samples columns[first + i], i < count, into the tile.
inline void copyGroupedColumns(const double* const* columns, int first, int count, int d, const Tile& tile) {
    for (int i = 0; i < count; ++i) {
        double* lane = tile.samples + chiSquare::groupedPosition(d, i, 0);
        for (int f = 0; f < d; ++f) lane[static_cast<std::size_t>(f) * chiSquare::lanes] = columns[first + i][f];
    }
}

// Samples [first, first + count) into the tile; a sparse sample's unstored values are +0.
inline void copyIntoTile(const Columns& X, int first, int count, const Tile& tile) {
    if (!X.sparse) return chiSquare::copyGrouped(X.column(first), X.d, count, tile.samples);
    std::fill(tile.samples, tile.samples + chiSquare::groupedSize(X.d, count), 0.0);
    for (int i = 0; i < count; ++i) {
        double* lane = tile.samples + chiSquare::groupedPosition(X.d, i, 0);
        X.forEachValue(first + i, [lane](int f, double value) { lane[static_cast<std::size_t>(f) * chiSquare::lanes] = value; });
    }
}

// Up to four samples of B, read full: a full column where it lies, a sparse one
// written into scratch (and cleared when the pass ends); with the list of the features
// any of them holds when the path that skips zeros needs it (from a bitmap per pass; a
// full B's bitmaps are made once per sample).
class PassReader {
public:
    PassReader(const Columns& B, bool withBits) : B_(B), words_(skipZeros::wordCount(B.d)) {
        if (B.sparse) scratch_ = static_cast<double*>(mxCalloc(static_cast<std::size_t>(maxPass) * B.d, sizeof(double)));
        if (!withBits) return;
        bits_ = static_cast<std::uint64_t*>(mxCalloc(std::max<std::size_t>(words_, 1), sizeof(std::uint64_t)));
        features_ = static_cast<std::uint32_t*>(mxCalloc(static_cast<std::size_t>(B.d) + 1, sizeof(std::uint32_t)));
        if (!B.sparse) {
            sampleBits_ = static_cast<std::uint64_t*>(
                mxCalloc(std::max<std::size_t>(words_ * static_cast<std::size_t>(B.n), 1), sizeof(std::uint64_t)));
            for (int j = 0; j < B.n; ++j) skipZeros::markFeatures(B, j, sampleBits_ + words_ * j);
        }
    }
    ~PassReader() {
        mxFree(scratch_);
        mxFree(bits_);
        mxFree(features_);
        mxFree(sampleBits_);
    }
    PassReader(const PassReader&) = delete;
    PassReader& operator=(const PassReader&) = delete;

    // Reads samples [start, start + count) of B.
    const skipZeros::Pass& load(int start, int count) {
        release();
        start_ = start;
        pass_.count = count;
        pass_.features = features_;
        for (int u = 0; u < count; ++u) {
            if (B_.sparse) {
                double* x = scratch_ + static_cast<std::size_t>(u) * B_.d;
                B_.scatter(start + u, x);
                pass_.xs[u] = x;
                if (bits_) skipZeros::markFeatures(B_, start + u, bits_);
            } else {
                pass_.xs[u] = B_.column(start + u);
                if (bits_)
                    for (std::size_t w = 0; w < words_; ++w) bits_[w] |= sampleBits_[words_ * (start + u) + w];
            }
        }
        if (bits_) skipZeros::listFeatures(bits_, words_, features_);
        return pass_;
    }

    void release() {
        if (B_.sparse)
            for (int u = 0; u < pass_.count; ++u) B_.clear(start_ + u, scratch_ + static_cast<std::size_t>(u) * B_.d);
        pass_.count = 0;
    }

    static constexpr int maxPass = chiSquare::maxSamplesPerPass;

private:
    const Columns& B_;
    std::size_t words_;
    double* scratch_ = nullptr;
    std::uint64_t* bits_ = nullptr;
    std::uint32_t* features_ = nullptr;
    std::uint64_t* sampleBits_ = nullptr;
    skipZeros::Pass pass_{{}, 0, nullptr};
    int start_ = 0;
};

struct Work {
    simd::Level level;
    const Columns& A;
    const Columns& B;
    bool symmetric;
};

// The passes of B over the samples [first, end) of A, which `distances(pass, lo, hi,
// outs)` reaches.
template <class Sink, class Distances>
void passOverTile(const Work& work, PassReader& reader, Sink& sink, int first, int end, Distances distances) {
    const int last = work.symmetric ? end - 1 : work.B.n;
    for (int i = 0; i < last; i += PassReader::maxPass) {
        const int count = std::min(PassReader::maxPass, work.B.n - i);
        const int lo = work.symmetric ? std::max(first, i + 1) : first;
        pollInterrupt();
        const skipZeros::Pass& pass = reader.load(i, count);
        double* const* outs = sink.columns(i, count, lo);
        distances(pass, lo, end, outs);
        sink.written(i, count, lo, end, outs);
    }
    reader.release();
}

// The full path: A's samples go through the grouped tile and every feature is read.
template <class Sink>
void fillDense(const Work& work, Sink& sink) {
    const Columns& A = work.A;
    const Tile tile = allocateTile(A.d, tileCapacity(A.d, A.n, work.B.sparse));
    PassReader reader(work.B, false);
    for (int first = 0, end = 0; first < A.n; first = end) {
        end = blocks::blockEnd(first, tile.capacity, A.n);
        copyIntoTile(A, first, end - first, tile);
        passOverTile(work, reader, sink, first, end,
                     [&](const skipZeros::Pass& pass, int lo, int hi, double* const* outs) {
                         chiSquare::distances(work.level,
                                              {pass.xs, pass.count, tile.samples, A.d, 0, A.d, lo - first, hi - first, outs});
                     });
    }
    mxFree(tile.block);
}

// The path that skips zeros: A's samples go through tiles of groups of eight held over
// the union of their features, as many groups as fit in about 2 MiB (at least one).
// A pass reads a group's values once per feature and divides four times for each, so
// the tile may outgrow the second-level cache; what a larger tile saves is setting up
// each pass (the features its samples hold, a sparse B written full) once per tile.
constexpr std::size_t groupTileDoubles = 2 * 1024 * 1024 / sizeof(double);

template <class Sink>
void fillSkippingZeros(const Work& work, Sink& sink) {
    const Columns& A = work.A;
    const std::size_t words = skipZeros::wordCount(A.d);
    const int groups = (A.n + skipZeros::lanes - 1) / skipZeros::lanes;
    auto* held = static_cast<std::size_t*>(mxCalloc(std::max(groups, 1), sizeof(std::size_t)));
    auto* bits = static_cast<std::uint64_t*>(mxCalloc(std::max<std::size_t>(words, 1), sizeof(std::uint64_t)));
    skipZeros::countHeld(A, bits, held);
    std::size_t arenaDoubles = groupTileDoubles;
    for (int g = 0; g < groups; ++g) arenaDoubles = std::max(arenaDoubles, skipZeros::groupDoubles(held[g]));
    auto* rowOf = static_cast<std::uint32_t*>(mxCalloc(std::max(A.d, 1), sizeof(std::uint32_t)));
    auto* arena = static_cast<double*>(mxCalloc(arenaDoubles, sizeof(double)));
    auto* tileGroups = static_cast<skipZeros::Group*>(mxCalloc(std::max(groups, 1), sizeof(skipZeros::Group)));
    PassReader reader(work.B, true);
    for (int g0 = 0; g0 < groups;) {
        std::size_t used = 0;
        int g1 = g0;
        while (g1 < groups && (g1 == g0 || used + skipZeros::groupDoubles(held[g1]) <= arenaDoubles))
            used += skipZeros::groupDoubles(held[g1++]);
        std::fill(arena, arena + used, 0.0);
        for (std::size_t g = g0, at = 0; g < static_cast<std::size_t>(g1); at += skipZeros::groupDoubles(held[g]), ++g)
            tileGroups[g - g0] = skipZeros::buildGroup(A, static_cast<int>(g), held[g], arena + at, bits, rowOf);
        const int first = g0 * skipZeros::lanes, end = std::min(A.n, g1 * skipZeros::lanes);
        passOverTile(work, reader, sink, first, end,
                     [&](const skipZeros::Pass& pass, int lo, int hi, double* const* outs) {
                         skipZeros::distances(work.level, pass, tileGroups, first, lo, hi, outs);
                     });
        g0 = g1;
    }
    mxFree(tileGroups);
    mxFree(rowOf);
    mxFree(arena);
    mxFree(bits);
    mxFree(held);
}

// Every distance the work asks for, into the sink, on the path the samples' density
// (or MEXTOOLBOX_CHISQ) chooses; both paths give the same bits.
template <class Sink>
void fill(const Work& work, Sink& sink) {
    if (work.A.n == 0 || work.B.n == 0) return;
    auto* bits = static_cast<std::uint64_t*>(
        mxCalloc(std::max<std::size_t>(skipZeros::wordCount(work.A.d), 1), sizeof(std::uint64_t)));
    const skipZeros::Path path = skipZeros::choosePath(work.A, work.B, bits);
    mxFree(bits);
    if (path == skipZeros::Path::sparse)
        fillSkippingZeros(work, sink);
    else
        fillDense(work, sink);
}

// A sink that writes the distances into the n x m matrix M (n = A's samples) and then
// calls finish(outs, count, rows) on them, for a module that turns them into its own
// entries in place.
template <class Finish>
class MatrixSink {
public:
    MatrixSink(double* M, int n, Finish finish) : M_(M), n_(n), finish_(finish) {}
    double* const* columns(int i, int count, int lo) {
        for (int u = 0; u < count; ++u) outs_[u] = M_ + columnStart(n_, i + u) + lo;
        return outs_;
    }
    void written(int, int count, int lo, int hi, double* const* outs) { finish_(outs, count, hi - lo); }

private:
    double* M_;
    int n_;
    Finish finish_;
    double* outs_[PassReader::maxPass] = {};
};

template <class Finish>
MatrixSink<Finish> matrixSink(double* M, int n, Finish finish) {
    return MatrixSink<Finish>(M, n, finish);
}

}  // namespace pairDistances
