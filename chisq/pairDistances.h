// Chi-square distances between every sample of one set and every sample of another, or
// of one set among itself, full or sparse: the distance code of hist_kernel,
// hist_distance and hist_gamma, so their distances have the same bits.
//
// The rows are the samples of A, the columns those of B. The samples of A go through
// tiles; those of B pass over each tile up to four at a time. Where the distances of a
// pass go, and what becomes of them, is the caller's: a sink gives
//   void columns(int i, int count, int lo, double** outs) const
//       where the distances of B's samples i + u (u < count) to A's samples j in
//       [lo, hi) go: to outs[u][j - lo], for any hi of the tile;
//   void written(int i, int count, int lo, int hi, double* const* outs) const
//       called once they are there (on any thread: it writes only those entries).
// The work goes in blocks: a tile of A's samples and a run of B's passes over it. With
// one thread the blocks come in increasing order of tiles; with more, several blocks
// are written at once, each to entries no other block writes. With `ownedColumns` and
// more than one thread, a block is instead a run of B's samples over every tile in
// increasing order, so each of B's samples has all its distances from one thread, in
// the order one thread gives them. With `symmetric`, A and B are the same samples
// and only rows below the diagonal are asked for: a pass may also write rows at or above i + u of column i +
// u, which a sink skips or overwrites later.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "blocks.h"
#include "chiSquare.h"
#include "compactFeatures.h"
#include "coreWork.h"
#include "sampleColumns.h"
#include "simd.h"
#include "skipZeros.h"
#include "threads.h"

namespace pairDistances {

using sampleColumns::Columns;
using sampleColumns::maxSquareSamples;

// Where column c of a matrix with `rows` rows starts; 64-bit, so an n x m result
// never overflows whatever sizes the host creates.
inline std::size_t columnStart(int rows, int c) {
    return static_cast<std::size_t>(c) * static_cast<std::size_t>(rows);
}

// The full path's tile: samples of A copied feature-major in groups of eight as
// chiSquare::distances reads them, as many as fit in about 256 KiB (a multiple of
// eight, at least eight), so that the tile stays in the second-level cache while every
// sample of B passes over it.
struct Tile {
    CoreBuffer<double> block;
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

// A zero-filled tile.
inline Tile allocateTile(const CoreWork& work, int d, int capacity) {
    const std::size_t doubles = chiSquare::groupedAllocation(d, capacity);
    CoreBuffer<double> block(work, doubles);
    std::fill(block.data(), block.data() + doubles, 0.0);
    double* const samples = chiSquare::alignedGroups(block.data());
    return {std::move(block), samples, capacity};
}

// The samples columns[first + i], i < count, into the tile.
inline void copyGroupedColumns(const double* const* columns, int first, int count, int d, const Tile& tile) {
    for (int i = 0; i < count; ++i) {
        double* lane = tile.samples + chiSquare::groupedPosition(d, i, 0);
        for (int f = 0; f < d; ++f)
            lane[static_cast<std::size_t>(f) * chiSquare::lanes] = columns[first + i][f];
    }
}

// Samples [first, first + count) grouped into `grouped`; a sparse sample's unstored
// values are +0. A full X writes only the lanes of its samples.
inline void copyIntoTile(const Columns& X, int first, int count, double* grouped) {
    if (!X.sparse) return chiSquare::copyGrouped(X.column(first), X.d, count, grouped);
    std::fill(grouped, grouped + chiSquare::groupedSize(X.d, count), 0.0);
    for (int i = 0; i < count; ++i) {
        double* lane = grouped + chiSquare::groupedPosition(X.d, i, 0);
        X.forEachValue(first + i, [lane](int f, double value) {
            lane[static_cast<std::size_t>(f) * chiSquare::lanes] = value;
        });
    }
}

// The bitmaps of the features each sample of a full B holds, made once per call for
// the path that skips zeros and shared by every thread's reader.
struct SampleBits {
    CoreBuffer<std::uint64_t> bits;
    std::size_t words = 0;

    SampleBits(const CoreWork& work, const Columns& B, bool needed) : words(skipZeros::wordCount(B.d)) {
        if (!needed || B.sparse) return;
        const std::size_t count = words * static_cast<std::size_t>(B.n);
        bits = CoreBuffer<std::uint64_t>(work, count);
        std::fill(bits.data(), bits.data() + count, 0);
        for (int j = 0; j < B.n; ++j) skipZeros::markFeatures(B, j, bits.data() + words * j);
    }
};

// Up to four samples of B, read full: a full column where it lies, a sparse one
// written into scratch (and cleared when the pass ends); with the list of the features
// any of them holds when the path that skips zeros needs it (from a bitmap per pass; a
// full B's bitmaps come from SampleBits). One reader per thread.
class PassReader {
public:
    PassReader(const CoreWork& work, const Columns& B, const SampleBits* sampleBits)
        : B_(B), words_(skipZeros::wordCount(B.d)), sampleBits_(sampleBits) {
        if (B.sparse) {
            const std::size_t doubles = static_cast<std::size_t>(maxPass) * B.d;
            scratch_ = CoreBuffer<double>(work, doubles);
            std::fill(scratch_.data(), scratch_.data() + doubles, 0.0);
        }
        if (!sampleBits) return;
        bits_ = CoreBuffer<std::uint64_t>(work, std::max<std::size_t>(words_, 1));
        std::fill(bits_.data(), bits_.data() + bits_.size(), 0);
        features_ = CoreBuffer<std::uint32_t>(work, static_cast<std::size_t>(B.d) + 1);
    }
    PassReader(const PassReader&) = delete;
    PassReader& operator=(const PassReader&) = delete;

    // Reads samples [start, start + count) of B.
    const skipZeros::Pass& load(int start, int count) {
        release();
        start_ = start;
        pass_.count = count;
        pass_.features = features_.data();
        std::uint64_t* const bits = bits_.data();
        for (int u = 0; u < count; ++u) {
            if (B_.sparse) {
                double* x = scratch_.data() + static_cast<std::size_t>(u) * B_.d;
                B_.scatter(start + u, x);
                pass_.xs[u] = x;
                if (bits) skipZeros::markFeatures(B_, start + u, bits);
            } else {
                pass_.xs[u] = B_.column(start + u);
                if (bits)
                    for (std::size_t w = 0; w < words_; ++w)
                        bits[w] |= sampleBits_->bits[words_ * (start + u) + w];
            }
        }
        if (bits) skipZeros::listFeatures(bits, words_, features_.data());
        return pass_;
    }

    void release() {
        if (B_.sparse)
            for (int u = 0; u < pass_.count; ++u)
                B_.clear(start_ + u, scratch_.data() + static_cast<std::size_t>(u) * B_.d);
        pass_.count = 0;
    }

    static constexpr int maxPass = chiSquare::maxSamplesPerPass;

private:
    const Columns& B_;
    std::size_t words_;
    const SampleBits* sampleBits_;
    CoreBuffer<double> scratch_;
    CoreBuffer<std::uint64_t> bits_;
    CoreBuffer<std::uint32_t> features_;
    skipZeros::Pass pass_{{}, 0, nullptr};
    int start_ = 0;
};

struct Work {
    simd::Level level;
    const Columns& A;
    const Columns& B;
    bool symmetric;
    const CoreWork& core;
    unsigned threads = 1;  // from threads::forWork; 1 starts none
    // The call's team of `threads` threads for the full path, when the caller runs more
    // rounds on it afterwards (its workers are then running already); else the full
    // path starts its own.
    ::threads::Team* team = nullptr;
    // Each of B's samples on one thread, its passes in increasing order of tiles (see
    // the top of this file).
    bool ownedColumns = false;
};

// B's samples in a block: with more than one thread a tile's passes are cut into runs
// of this many samples, so that the blocks are many and alike; with one, a tile takes
// all of them. A multiple of the pass, so no pass is split.
constexpr int passRun = 256;

// The run of B's samples a block takes when each of them is one thread's: short, so
// that the symmetric work's runs (the first the longest, handed out first) even out
// over the threads; each run reads the tiles again, about 5% of its passes' time.
constexpr int ownedRun = 32;

// The length of the runs of B's samples in the blocks of `work`.
inline int runLengthOf(const Work& work) {
    if (work.threads <= 1) return std::max(work.B.n, 1);
    return work.ownedColumns ? ownedRun : passRun;
}

// The tiles of A in blocks: block b is run b % runs of tile b / runs. The symmetric
// work's later tiles have more passes, so they are handed out first. With
// `wholeRuns`, block b is run b over every tile in increasing order.
struct Blocks {
    int tiles;
    int runs;
    int runLength;
    bool reversed;
    bool wholeRuns;

    std::size_t count() const { return static_cast<std::size_t>(wholeRuns ? 1 : tiles) * runs; }
    // piece(tile, run) for every piece of the block, in order.
    template <class Piece>
    void forEachPiece(std::size_t block, Piece piece) const {
        if (wholeRuns) {
            for (int t = 0; t < tiles; ++t) piece(t, static_cast<int>(block));
            return;
        }
        const int t = static_cast<int>(block / runs);
        piece(reversed ? tiles - 1 - t : t, static_cast<int>(block % runs));
    }
};

inline Blocks blocksFor(const Work& work, int tiles) {
    const int runLength = runLengthOf(work);
    if (work.threads <= 1) return {tiles, 1, runLength, false, false};
    const int runs = (work.B.n + runLength - 1) / runLength;
    return {tiles, std::max(runs, 1), runLength, work.symmetric, work.ownedColumns};
}

// The threads that need scratch: a team of the caller's may hand a block to any of its
// threads; a team of fill's own has no more threads than blocks.
inline unsigned threadsOfWork(const Work& work, const Blocks& blocks) {
    if (work.team) return std::max(work.threads, 1u);
    return static_cast<unsigned>(
        std::max<std::size_t>(std::min<std::size_t>(work.threads, blocks.count()), 1));
}

// The passes of B's samples [runStart, runEnd) over the samples [first, end) of A,
// which `distances(pass, lo, hi, outs)` reaches. The calling thread polls between passes.
template <class Sink, class Distances>
void passOverTile(const Work& work, PassReader& reader, const Sink& sink, int first, int end, int runStart,
                  int runEnd, bool polls, Distances distances) {
    const int last = std::min(runEnd, work.symmetric ? end - 1 : work.B.n);
    double* outs[PassReader::maxPass];
    for (int i = runStart; i < last; i += PassReader::maxPass) {
        const int count = std::min(PassReader::maxPass, work.B.n - i);
        const int lo = work.symmetric ? std::max(first, i + 1) : first;
        if (polls) work.core.pollStop();
        const skipZeros::Pass& pass = reader.load(i, count);
        sink.columns(i, count, lo, outs);
        distances(pass, lo, end, outs);
        sink.written(i, count, lo, end, outs);
    }
    reader.release();
}

// Whole runs go over every tile: up to this many doubles, the full path groups all of A
// once (on the threads, a tile each) and reads the tiles from there, instead of each
// run copying them again; past it, A is too large for a second copy to pay.
constexpr std::size_t groupedOnceDoubles = 8 * 1024 * 1024;

inline bool groupsOnce(const Columns& A, const Blocks& blocks) {
    return blocks.wholeRuns && chiSquare::groupedSize(A.d, A.n) <= groupedOnceDoubles;
}

// The full path: A's samples go through the grouped tile and every feature is read.
template <class Sink>
void fillDense(const Work& work, const Sink& sink) {
    const Columns& A = work.A;
    const int capacity = tileCapacity(A.d, A.n, work.B.sparse);
    const Blocks blocks = blocksFor(work, (A.n + capacity - 1) / capacity);
    const unsigned threads = threadsOfWork(work, blocks);
    const bool once = groupsOnce(A, blocks);
    // Each thread's tile (or A grouped once) and reader, made here on the calling thread.
    std::vector<Tile> tiles;
    std::vector<std::unique_ptr<PassReader>> readers;
    for (unsigned t = 0; t < threads; ++t) {
        if (!once) tiles.push_back(allocateTile(work.core, A.d, capacity));
        readers.emplace_back(new PassReader(work.core, work.B, nullptr));
    }
    CoreBuffer<double> groupedBlock;
    double* grouped = nullptr;
    if (once) {
        groupedBlock = CoreBuffer<double>(work.core, chiSquare::groupedAllocation(A.d, A.n));
        grouped = chiSquare::alignedGroups(groupedBlock.data());
        // The lanes past the last sample are never read into a result; zero, as in a tile.
        const std::size_t lastGroup =
            chiSquare::groupedPosition(A.d, (A.n - 1) / chiSquare::lanes * chiSquare::lanes, 0);
        std::fill(grouped + lastGroup, grouped + chiSquare::groupedSize(A.d, A.n), 0.0);
    }
    ::threads::Team ownTeam(work.team ? 1 : threads, work.core);
    ::threads::Team& team = work.team ? *work.team : ownTeam;
    if (once)
        team.forEachBlock(static_cast<std::size_t>(blocks.tiles), [&](std::size_t tileIndex, unsigned) {
            const int first = static_cast<int>(tileIndex) * capacity;
            copyIntoTile(A, first, blocks::blockEnd(first, capacity, A.n) - first,
                         grouped + chiSquare::groupedPosition(A.d, first, 0));
        });
    team.forEachBlock(blocks.count(), [&](std::size_t block, unsigned thread) {
        blocks.forEachPiece(block, [&](int tileIndex, int run) {
            const int first = tileIndex * capacity;
            const int end = blocks::blockEnd(first, capacity, A.n);
            const int runStart = run * blocks.runLength;
            if (runStart >= (work.symmetric ? end - 1 : work.B.n)) return;
            double* samples =
                once ? grouped + chiSquare::groupedPosition(A.d, first, 0) : tiles[thread].samples;
            if (!once) copyIntoTile(A, first, end - first, samples);
            passOverTile(work, *readers[thread], sink, first, end, runStart, runStart + blocks.runLength,
                         thread == 0, [&](const skipZeros::Pass& pass, int lo, int hi, double* const* outs) {
                             chiSquare::distances(work.level, {pass.xs, pass.count, samples, A.d, 0, A.d,
                                                               lo - first, hi - first, outs});
                         });
        });
    });
}

// The path that skips zeros: A's samples go through tiles of groups of eight held over
// the union of their features, as many groups as fit in about 2 MiB (at least one).
// A pass reads a group's values once per feature and divides four times for each, so
// the tile may outgrow the second-level cache; what a larger tile saves is setting up
// each pass (the features its samples hold, a sparse B written full) once per tile.
constexpr std::size_t groupTileDoubles = 2 * 1024 * 1024 / sizeof(double);

// One thread's room for a tile of groups.
struct GroupTile {
    CoreBuffer<double> arena;
    CoreBuffer<skipZeros::Group> groups;
    CoreBuffer<std::uint64_t> bits;
    CoreBuffer<std::uint32_t> rowOf;
};

template <class Sink>
void fillSkippingZeros(const Work& work, const Sink& sink) {
    const Columns& A = work.A;
    const std::size_t words = skipZeros::wordCount(A.d);
    const int groups = (A.n + skipZeros::lanes - 1) / skipZeros::lanes;
    CoreBuffer<std::size_t> held(work.core, std::max(groups, 1));
    CoreBuffer<std::uint64_t> countBits(work.core, std::max<std::size_t>(words, 1));
    std::fill(countBits.data(), countBits.data() + countBits.size(), 0);
    skipZeros::countHeld(A, countBits.data(), held.data());
    std::size_t arenaDoubles = groupTileDoubles;
    for (int g = 0; g < groups; ++g) arenaDoubles = std::max(arenaDoubles, skipZeros::groupDoubles(held[g]));
    // The tiles' first groups, as one thread would take them in turn.
    CoreBuffer<int> tileStart(work.core, static_cast<std::size_t>(groups) + 1);
    int tileCount = 0;
    for (int g0 = 0; g0 < groups;) {
        tileStart[tileCount++] = g0;
        std::size_t used = 0;
        int g1 = g0;
        while (g1 < groups && (g1 == g0 || used + skipZeros::groupDoubles(held[g1]) <= arenaDoubles))
            used += skipZeros::groupDoubles(held[g1++]);
        g0 = g1;
    }
    tileStart[tileCount] = groups;
    const Blocks blocks = blocksFor(work, tileCount);
    const unsigned threads = threadsOfWork(work, blocks);
    const SampleBits sampleBits(work.core, work.B, true);
    std::vector<GroupTile> rooms;
    std::vector<std::unique_ptr<PassReader>> readers;
    for (unsigned t = 0; t < threads; ++t) {
        GroupTile room{CoreBuffer<double>(work.core, arenaDoubles),
                       CoreBuffer<skipZeros::Group>(work.core, std::max(groups, 1)),
                       CoreBuffer<std::uint64_t>(work.core, std::max<std::size_t>(words, 1)),
                       CoreBuffer<std::uint32_t>(work.core, std::max(A.d, 1))};
        std::fill(room.bits.data(), room.bits.data() + room.bits.size(), 0);
        rooms.push_back(std::move(room));
        readers.emplace_back(new PassReader(work.core, work.B, &sampleBits));
    }
    ::threads::Team ownTeam(work.team ? 1 : threads, work.core);
    ::threads::Team& team = work.team ? *work.team : ownTeam;
    team.forEachBlock(blocks.count(), [&](std::size_t block, unsigned thread) {
        blocks.forEachPiece(block, [&](int tile, int run) {
            const GroupTile& room = rooms[thread];
            const int g0 = tileStart[tile], g1 = tileStart[tile + 1];
            const int first = g0 * skipZeros::lanes, end = std::min(A.n, g1 * skipZeros::lanes);
            const int runStart = run * blocks.runLength;
            if (runStart >= (work.symmetric ? end - 1 : work.B.n)) return;
            std::size_t used = 0;
            for (int g = g0; g < g1; ++g) used += skipZeros::groupDoubles(held[g]);
            std::fill(room.arena.data(), room.arena.data() + used, 0.0);
            for (std::size_t g = g0, at = 0; g < static_cast<std::size_t>(g1);
                 at += skipZeros::groupDoubles(held[g]), ++g)
                room.groups[g - g0] =
                    skipZeros::buildGroup(A, static_cast<int>(g), held[g], room.arena.data() + at,
                                          room.bits.data(), room.rowOf.data());
            passOverTile(work, *readers[thread], sink, first, end, runStart, runStart + blocks.runLength,
                         thread == 0, [&](const skipZeros::Pass& pass, int lo, int hi, double* const* outs) {
                             skipZeros::distances(work.level, pass, room.groups.data(), first, lo, hi, outs);
                         });
        });
    });
}

template <class Sink>
void fillOnChosenPath(const Work& work, const Sink& sink) {
    CoreBuffer<std::uint64_t> bits(work.core, std::max<std::size_t>(skipZeros::wordCount(work.A.d), 1));
    const skipZeros::Path path = skipZeros::choosePath(work.A, work.B, bits.data());
    if (path == skipZeros::Path::sparse)
        fillSkippingZeros(work, sink);
    else
        fillDense(work, sink);
}

// Every distance the work asks for, into the sink, on the path the samples' density
// (or MEXTOOLBOX_CHISQ) chooses; both paths give the same bits. Two sparse sides that
// store fewer values than they have rows are first renumbered to the rows they store.
template <class Sink>
void fill(const Work& work, const Sink& sink) {
    if (work.A.n == 0 || work.B.n == 0) return;
    if (!compactFeatures::pays(work.A, work.B, compactFeatures::storedValues(work.A, work.B)))
        return fillOnChosenPath(work, sink);
    const compactFeatures::Renumbered compact(work.core, work.A, work.B);
    fillOnChosenPath({work.level, compact.A(), compact.B(), work.symmetric, work.core, work.threads,
                      work.team, work.ownedColumns},
                     sink);
}

// The features the distances of A against B go over: their rows, or the values they
// store (`stored`, from compactFeatures::storedValues) when fill renumbers them.
inline int workingFeatures(const Columns& A, const Columns& B, std::size_t stored) {
    return compactFeatures::pays(A, B, stored) ? static_cast<int>(stored) : A.d;
}

// The most scratch fill holds at once, in bytes, with `threads` threads, `stored` as
// for workingFeatures. Each thread holds the larger of the full path's tile and the
// other path's room for a tile of groups (with a row's place, a pass's feature list and
// bitmaps), and for a sparse B a pass of its samples written full; the call holds the
// marks of a full B's samples, the groups' sizes, and the renumbering when there is one.
// Without samples on either side fill holds nothing.
inline std::uint64_t scratchBytes(const Columns& A, const Columns& B, std::size_t stored, unsigned threads) {
    using Bytes = std::uint64_t;
    if (A.n == 0 || B.n == 0) return 0;
    const int d = workingFeatures(A, B, stored);
    const Bytes features = static_cast<Bytes>(std::max(d, 0));
    const Bytes words = std::max<Bytes>(skipZeros::wordCount(d), 1) * sizeof(std::uint64_t);
    const Bytes groups = std::max<Bytes>(chiSquare::groupCount(A.n), 1);
    const Bytes tile = chiSquare::groupedAllocation(d, tileCapacity(d, A.n, B.sparse)) * sizeof(double);
    const Bytes groupTile =
        std::max<Bytes>(groupTileDoubles, skipZeros::groupDoubles(features)) * sizeof(double) +
        groups * sizeof(skipZeros::Group) + 2 * words + (2 * features + 2) * sizeof(std::uint32_t);
    const Bytes pass = B.sparse ? PassReader::maxPass * features * sizeof(double) : 0;
    const Bytes perThread = std::max(tile, groupTile) + pass;
    const Bytes marks =
        B.sparse ? 0 : skipZeros::wordCount(d) * static_cast<Bytes>(B.n) * sizeof(std::uint64_t);
    const Bytes sizes = groups * sizeof(std::size_t) + (groups + 1) * sizeof(int) + 2 * words;
    const Bytes renumbering = compactFeatures::pays(A, B, stored) ? compactFeatures::scratchBytes(stored) : 0;
    return perThread * std::max(threads, 1u) + marks + sizes + renumbering;
}

// A sink that writes the distances into the n x m matrix M (n = A's samples) and then
// calls finish(outs, count, rows) on them, for a module that turns them into its own
// entries in place.
template <class Finish>
class MatrixSink {
public:
    MatrixSink(double* M, int n, Finish finish) : M_(M), n_(n), finish_(finish) {}
    void columns(int i, int count, int lo, double** outs) const {
        for (int u = 0; u < count; ++u) outs[u] = M_ + columnStart(n_, i + u) + lo;
    }
    void written(int, int count, int lo, int hi, double* const* outs) const { finish_(outs, count, hi - lo); }

private:
    double* M_;
    int n_;
    Finish finish_;
};

template <class Finish>
MatrixSink<Finish> matrixSink(double* M, int n, Finish finish) {
    return MatrixSink<Finish>(M, n, finish);
}

// For the n x n matrix of one set: a MatrixSink that then copies each pass's entries
// below the diagonal to their mirror image above it, on the thread that wrote them and
// while they are in cache, so the matrix needs no pass of its own afterwards. The rows
// at or above the diagonal that a pass writes as well are those of its own samples:
// this copy overwrites them (all but the diagonal, which the caller sets).
template <class Finish>
class MirroredSink {
public:
    MirroredSink(double* M, int n, Finish finish) : inner_(M, n, finish), M_(M), n_(n) {}
    void columns(int i, int count, int lo, double** outs) const { inner_.columns(i, count, lo, outs); }
    void written(int i, int count, int lo, int hi, double* const* outs) const {
        inner_.written(i, count, lo, hi, outs);
        for (int j = std::max(lo, i + 1); j < hi; ++j) {
            double* const row = M_ + columnStart(n_, j);
            for (int u = 0; u < count && i + u < j; ++u) row[i + u] = outs[u][j - lo];
        }
    }

private:
    MatrixSink<Finish> inner_;
    double* M_;
    int n_;
};

template <class Finish>
MirroredSink<Finish> mirroredSink(double* M, int n, Finish finish) {
    return MirroredSink<Finish>(M, n, finish);
}

// Threads for the distances of n x m pairs of d features: below about 2^22 terms (a
// few milliseconds) the call stays on the calling thread.
constexpr double threadedTerms = 4194304.0;

inline unsigned threadsFor(int n, int m, int d) {
    const double terms = static_cast<double>(n) * m * std::max(d, 1);
    return ::threads::forWork(static_cast<std::size_t>(std::max(n, 1)) * std::max(m, 1),
                              terms >= threadedTerms);
}

// Whether sample j of X and of Y hold the same values, bit for bit, as full columns; a
// value a sparse column does not store is +0. A sparse column is read by its stored
// values alone, so only a full side costs its d values.
inline bool sameColumn(const Columns& X, const Columns& Y, int j) {
    const auto same = [](double x, double y) { return std::memcmp(&x, &y, sizeof(double)) == 0; };
    if (!X.sparse && !Y.sparse)
        return X.d == 0 ||
               std::memcmp(X.column(j), Y.column(j), static_cast<std::size_t>(X.d) * sizeof(double)) == 0;
    if (!X.sparse) return sameColumn(Y, X, j);
    std::size_t k = X.begin(j);
    const std::size_t kEnd = X.end(j);
    if (!Y.sparse) {
        const double* y = Y.column(j);
        for (int f = 0; f < X.d; ++f) {
            const double x = k < kEnd && X.row(k) == f ? X.values[k++] : 0.0;
            if (!same(x, y[f])) return false;
        }
        return true;
    }
    std::size_t l = Y.begin(j);
    const std::size_t lEnd = Y.end(j);
    while (k < kEnd || l < lEnd) {
        const int fx = k < kEnd ? X.row(k) : X.d, fy = l < lEnd ? Y.row(l) : Y.d;
        const int f = std::min(fx, fy);
        const double x = fx == f ? X.values[k++] : 0.0, y = fy == f ? Y.values[l++] : 0.0;
        if (!same(x, y)) return false;
    }
    return true;
}

// Whether X and Y hold the same values, bit for bit, as full matrices.
inline bool sameValues(const Columns& X, const Columns& Y) {
    if (X.n != Y.n || X.d != Y.d) return false;
    if (!X.sparse && !Y.sparse) {
        const std::size_t count = columnStart(X.d, X.n);
        return count == 0 || std::memcmp(X.full, Y.full, count * sizeof(double)) == 0;
    }
    for (int j = 0; j < X.n; ++j)
        if (!sameColumn(X, Y, j)) return false;
    return true;
}

// hist_kernel's n x m matrix K of X against Y (cross) or of X alone. Y holding exactly
// the values of X is the kernel matrix of one set: its diagonal is 1, as in the
// one-set form, even for samples with NaN or infinite features. Every entry is
// written: the distances below the diagonal (or all of them) turned into kernel
// entries, each pass's also into their mirror image, then the unit diagonal.
inline void kernelMatrix(simd::Level level, const Columns& X, const Columns& Y, bool cross, double gamma,
                         double* K, const CoreWork& work, unsigned threads) {
    const int n = X.n, m = Y.n;
    if (n == 0 || m == 0) return;
    const bool symmetric = !cross || sameValues(X, Y);
    const auto finish = [gamma](double* const* outs, int count, int rows) {
        for (int u = 0; u < count; ++u)
            for (int j = 0; j < rows; ++j) outs[u][j] = chiSquareKernel(gamma, outs[u][j]);
    };
    // The team first: its workers start while the calling thread makes the scratch.
    ::threads::Team team(threads, work);
    if (!symmetric) return fill({level, X, Y, false, work, threads, &team}, matrixSink(K, n, finish));
    fill({level, X, X, true, work, threads, &team}, mirroredSink(K, n, finish));
    for (int i = 0; i < n; ++i) K[i + columnStart(n, i)] = 1.0;
}

// hist_distance's n x m matrix D: all entries against Y; for X alone the distances
// below the diagonal and their mirror image, then the zero diagonal (a sample's
// distance to itself is never computed).
inline void distanceMatrix(simd::Level level, const Columns& X, const Columns& Y, bool cross, double* D,
                           const CoreWork& work, unsigned threads) {
    const int n = X.n, m = Y.n;
    if (n == 0 || m == 0) return;
    const auto keep = [](double* const*, int, int) {};
    ::threads::Team team(threads, work);
    if (cross) return fill({level, X, Y, false, work, threads, &team}, matrixSink(D, n, keep));
    fill({level, X, X, true, work, threads, &team}, mirroredSink(D, n, keep));
    for (int i = 0; i < n; ++i) D[i + columnStart(n, i)] = 0.0;
}

// Sums the distances of each sample i to the later samples j = i+1, i+2, ... in that
// order, into columnSums[i], for a fill whose samples are each one thread's
// (ownedColumns): a sample's passes come tile after tile, so its sum runs over them in
// order. A pass's distances land in its run's rows of `pieces` (maxPass rows of s for
// each run of `runLength` samples, s the samples, so any tile fits), which only the
// thread taking that run writes.
class ColumnSums {
public:
    ColumnSums(double* columnSums, double* pieces, int s, int runLength)
        : sums_(columnSums), pieces_(pieces), s_(s), runLength_(runLength) {}
    void columns(int i, int count, int, double** outs) const {
        const std::size_t rows = static_cast<std::size_t>(i / runLength_) * PassReader::maxPass;
        for (int u = 0; u < count; ++u) outs[u] = pieces_ + (rows + u) * s_;
    }
    void written(int i, int count, int lo, int hi, double* const* outs) const {
        for (int u = 0; u < count; ++u)
            for (int j = std::max(lo, i + u + 1); j < hi; ++j) sums_[i + u] += outs[u][j - lo];
    }

private:
    double* sums_;
    double* pieces_;
    int s_;
    int runLength_;
};

// The runs of sumOfDistances's samples: one thread takes every sample's passes in one
// run; with more, each run of ownedRun samples is one thread's.
inline std::size_t sumRuns(int s, unsigned threads) {
    return threads > 1 ? (static_cast<std::size_t>(s) + ownedRun - 1) / ownedRun : 1;
}

// Scratch doubles sumOfDistances takes besides the distances' own (scratchBytes) for
// s samples of d working features (workingFeatures): the column sums and each run's
// pieces, and with threads the samples grouped once.
inline std::size_t sumScratchDoubles(int s, int d, unsigned threads) {
    const std::size_t samples = static_cast<std::size_t>(s);
    const std::size_t grouped = chiSquare::groupedSize(std::max(d, 0), s);
    const std::size_t once = threads > 1 && grouped <= groupedOnceDoubles ? grouped + chiSquare::lanes : 0;
    return (sumRuns(s, threads) * PassReader::maxPass + 1) * samples + once;
}

// Each sample's sum of its distances to the later ones, in order of j, into sums[i]
// (s of them). With threads, each thread takes runs of samples and adds their
// distances as it computes them.
inline void laterDistanceSums(simd::Level level, const Columns& samples, const CoreWork& work,
                              unsigned threads, double* sums) {
    const int s = samples.n;
    const std::size_t size = static_cast<std::size_t>(s);
    // The team first: its workers start while the calling thread makes the scratch.
    ::threads::Team team(threads, work);
    std::fill(sums, sums + size, 0.0);
    CoreBuffer<double> pieces(work,
                              std::max<std::size_t>(sumRuns(s, threads) * PassReader::maxPass * size, 1));
    const Work fillWork{level, samples, samples, true, work, threads, &team, true};
    fill(fillWork, ColumnSums(sums, pieces.data(), s, runLengthOf(fillWork)));
}

// The sum of the distances of every pair i < j of the samples: each sample's sum over
// the later ones in order of j, then those sums in order of i.
inline double sumOfDistances(simd::Level level, const Columns& samples, const CoreWork& work,
                             unsigned threads) {
    const std::size_t size = static_cast<std::size_t>(samples.n);
    CoreBuffer<double> sums(work, std::max<std::size_t>(size, 1));
    laterDistanceSums(level, samples, work, threads, sums.data());
    double total = 0.0;
    for (std::size_t i = 0; i < size; ++i) total += sums[i];
    return total;
}

}  // namespace pairDistances
