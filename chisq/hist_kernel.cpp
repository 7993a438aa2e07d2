// hist_kernel(X, gamma): the n x n chi-square kernel matrix of the columns of X.
// hist_kernel(X, gamma, Y): the n x m kernel matrix between the columns of X and Y.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <sstream>

#include "blocks.h"
#include "callMemory.h"
#include "chiSquare.h"
#include "hugePages.h"
#include "sampleColumns.h"
#include "skipZeros.h"
#include "inputs.h"
#include "mexhost.h"
#include "simd.h"

const inputs::Module inputs::thisModule = {"hist_kernel", 1, {"X", "gamma", "Y"}};

namespace {

using sampleColumns::Columns;

// Largest n whose n*n positions fit in 32-bit signed integers.
constexpr std::size_t maxSamples = 46340;

// Where column c of a matrix with `rows` rows starts; 64-bit, so an n x m result
// never overflows whatever sizes the host creates.
inline std::size_t columnStart(int rows, int c) {
    return static_cast<std::size_t>(c) * static_cast<std::size_t>(rows);
}

// Copies the strict lower triangle into the upper one, tile by tile, so that the
// strided writes along rows stay within cache.
void mirrorLowerTriangle(double* K, int n) {
    constexpr int tile = 64;
    for (int jStart = 0; jStart < n; jStart += tile) {
        pollInterrupt();
        const int jEnd = std::min(n, jStart + tile);
        for (int iStart = jStart; iStart < n; iStart += tile) {
            const int iEnd = std::min(n, iStart + tile);
            for (int j = jStart; j < jEnd; ++j)
                for (int i = std::max(iStart, j + 1); i < iEnd; ++i)
                    K[j + columnStart(n, i)] = K[i + columnStart(n, j)];
        }
    }
}

// The samples of X go through a scratch tile, copied feature-major in groups of eight
// as chiSquare::distances reads them: as many samples as fit in about 256 KiB (a
// multiple of eight, at least eight), so that the tile stays in the second-level cache
// while every sample of the other side passes over it. The host frees the tile if it
// abandons the call.
struct Tile {
    void* block;
    double* samples;
    int capacity;
};

constexpr std::size_t tileBytes = 256 * 1024;
// A sparse side that passes over the tile is written full for each pass; a larger
// tile (in the third-level cache) makes that once per more samples: 8 MiB, 104 samples of
// 10000 features.
constexpr std::size_t tileBytesForSparsePasses = 8 * 1024 * 1024;

std::size_t tileBytesFor(const Columns& passing) { return passing.sparse ? tileBytesForSparsePasses : tileBytes; }

int tileCapacity(int d, int n, std::size_t bytes) {
    const std::size_t perSample = static_cast<std::size_t>(std::max(d, 1)) * sizeof(double);
    const std::size_t fitting = std::max<std::size_t>(bytes / perSample, chiSquare::lanes);
    const std::size_t needed = chiSquare::groupCount(std::max(n, 1)) * chiSquare::lanes;
    return static_cast<int>(std::min(fitting, needed) / chiSquare::lanes * chiSquare::lanes);
}

Tile allocateTile(int d, int capacity) {
    void* block = mxCalloc(chiSquare::groupedAllocation(d, capacity), sizeof(double));
    return {block, chiSquare::alignedGroups(block), capacity};
}

// Samples [first, first + count) into the tile; a sparse sample's unstored values are +0.
void copyIntoTile(const Columns& X, int first, int count, const Tile& tile) {
    if (!X.sparse) return chiSquare::copyGrouped(X.column(first), X.d, count, tile.samples);
    std::fill(tile.samples, tile.samples + chiSquare::groupedSize(X.d, count), 0.0);
    for (int i = 0; i < count; ++i) {
        double* lane = tile.samples + chiSquare::groupedPosition(X.d, i, 0);
        X.forEachValue(first + i, [lane](int f, double value) { lane[static_cast<std::size_t>(f) * chiSquare::lanes] = value; });
    }
}

// Up to four samples of the side that passes over the tile, read full: a full column
// where it lies, a sparse one written into scratch (and cleared when the pass ends);
// with the list of the features any of them holds when the path that skips zeros
// needs it (from a bitmap per pass; a full side's bitmaps are made once per sample).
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

// Turns the distances in outs[u][0 .. rows) into kernel entries in place.
void toKernel(double* const* outs, int count, int rows, double gamma) {
    for (int u = 0; u < count; ++u)
        for (int j = 0; j < rows; ++j) outs[u][j] = chiSquareKernel(gamma, outs[u][j]);
}

// What a call computes: K's rows are the samples of A, its columns those of B. With
// `symmetric`, A and B are the same samples and only the lower triangle is computed
// (then the unit diagonal and the mirror image); the entries a pass computes above the
// diagonal are overwritten.
struct Work {
    simd::Level level;
    const Columns& A;
    const Columns& B;
    bool symmetric;
    double gamma;
    double* K;
};

// The passes of B over the samples [first, end) of A, which `distances(pass, lo, hi,
// outs)` reaches: a few columns of K at a time, the rows of the tile.
template <class Distances>
void passOverTile(const Work& work, PassReader& reader, int first, int end, Distances distances) {
    const int n = work.A.n;
    const int last = work.symmetric ? end - 1 : work.B.n;
    for (int i = 0; i < last; i += PassReader::maxPass) {
        const int count = std::min(PassReader::maxPass, work.B.n - i);
        const int lo = work.symmetric ? std::max(first, i + 1) : first;
        pollInterrupt();
        const skipZeros::Pass& pass = reader.load(i, count);
        double* outs[PassReader::maxPass];
        for (int u = 0; u < count; ++u) outs[u] = work.K + columnStart(n, i + u) + lo;
        distances(pass, lo, end, outs);
        toKernel(outs, count, end - lo, work.gamma);
    }
    reader.release();
}

// The full path: A's samples go through the grouped tile and every feature is read.
void fillDense(const Work& work) {
    const Columns& A = work.A;
    const Tile tile = allocateTile(A.d, tileCapacity(A.d, A.n, tileBytesFor(work.B)));
    PassReader reader(work.B, false);
    for (int first = 0, end = 0; first < A.n; first = end) {
        end = blocks::blockEnd(first, tile.capacity, A.n);
        copyIntoTile(A, first, end - first, tile);
        passOverTile(work, reader, first, end, [&](const skipZeros::Pass& pass, int lo, int hi, double* const* outs) {
            chiSquare::distances(work.level, {pass.xs, pass.count, tile.samples, A.d, 0, A.d, lo - first, hi - first, outs});
        });
    }
    mxFree(tile.block);
}

// The path that skips zeros: A's samples go through tiles of groups of eight held over
// the union of their features, as many groups as fit in about 2 MiB (at least one).
// A pass reads a group's values once per feature and divides four times for each, so
// the tile may outgrow the second-level cache; what a larger tile saves is setting up
// each pass (the features its samples hold, a sparse side written full) once per tile.
constexpr std::size_t groupTileDoubles = 2 * 1024 * 1024 / sizeof(double);

void fillSkippingZeros(const Work& work) {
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
        passOverTile(work, reader, first, end, [&](const skipZeros::Pass& pass, int lo, int hi, double* const* outs) {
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

// Whether X and Y hold the same values, bit for bit, as full matrices.
bool sameValues(const Columns& X, const Columns& Y) {
    if (X.n != Y.n || X.d != Y.d) return false;
    if (!X.sparse && !Y.sparse) {
        const std::size_t count = columnStart(X.d, X.n);
        return count == 0 || std::memcmp(X.full, Y.full, count * sizeof(double)) == 0;
    }
    if (X.sparse && Y.sparse && X.held() == Y.held() &&
        std::equal(X.starts, X.starts + X.n + 1, Y.starts) && std::equal(X.rows, X.rows + X.held(), Y.rows) &&
        (X.held() == 0 || std::memcmp(X.values, Y.values, X.held() * sizeof(double)) == 0))
        return true;
    // Column by column, full: the same values may be stored differently (a stored zero).
    auto* both = static_cast<double*>(mxCalloc(2 * static_cast<std::size_t>(std::max(X.d, 1)), sizeof(double)));
    double* x = both;
    double* y = both + X.d;
    bool same = true;
    for (int j = 0; j < X.n && same; ++j) {
        const double* xj = X.sparse ? (X.scatter(j, x), x) : X.column(j);
        const double* yj = Y.sparse ? (Y.scatter(j, y), y) : Y.column(j);
        same = X.d == 0 || std::memcmp(xj, yj, static_cast<std::size_t>(X.d) * sizeof(double)) == 0;
        if (X.sparse) X.clear(j, x);
        if (Y.sparse) Y.clear(j, y);
    }
    mxFree(both);
    return same;
}

}  // namespace

void mexFunction(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[]) {
    inputs::requireCounts(nlhs, nrhs, 2);
    const bool cross = nrhs >= 3;
    if (mxIsDouble(prhs[0]) && !mxIsComplex(prhs[0]) && !cross && mxGetN(prhs[0]) > maxSamples)
        inputs::reject(inputs::reason::size, inputs::tooManyMessage(0, mxGetN(prhs[0]), "columns", maxSamples));
    // Against Y, X's rows count even when it has no columns: they must match Y's.
    const Columns X = sampleColumns::readColumns(prhs, 0, !cross);
    const double gamma = inputs::scalarParameter(prhs, 1);
    Columns Y = X;
    if (cross) {
        Y = sampleColumns::readColumns(prhs, 2, false);
        if (Y.d != X.d) {
            std::ostringstream text;
            text << inputs::argument(2) << " should have " << X.d << " rows, as many as " << inputs::argument(0)
                 << "." << std::endl;
            inputs::reject(inputs::reason::size, text.str());
        }
    }
    const int n = X.n, m = Y.n;

    const simd::Level level = simd::level();
    // The largest scratch is the full path's tile and, for a sparse side passing over
    // it, a pass of its samples written full; the path that skips zeros holds about as
    // much, or a few times the values of one group of samples. None grows with d x n.
    const Columns& passing = cross ? Y : X;
    const std::size_t tileDoubles = chiSquare::groupedAllocation(X.d, tileCapacity(X.d, n, tileBytesFor(passing)));
    const std::size_t passDoubles = passing.sparse ? static_cast<std::size_t>(chiSquare::maxSamplesPerPass) * X.d : 0;
    callMemory::requireRoom(callMemory::arrayBytes(n, m, sizeof(double)),
                            callMemory::arrayBytes(tileDoubles + passDoubles, 1, sizeof(double)));
    plhs[0] = mxCreateDoubleMatrix_700(n, m, mxREAL);
    double* K = mxGetPr(plhs[0]);
    hugepages::adviseHugePages(K, static_cast<std::size_t>(n) * m * sizeof(double));
    // An empty result has nothing to compute: neither input is read.
    if (n == 0 || m == 0) return;
    // Y holding exactly the values of X is the kernel matrix of one set: its diagonal
    // is 1, as in the two-input form, even for samples with NaN or infinite features.
    const bool symmetric = !cross || sameValues(X, Y);
    const Work work{level, X, symmetric ? X : Y, symmetric, gamma, K};
    auto* bits = static_cast<std::uint64_t*>(mxCalloc(std::max<std::size_t>(skipZeros::wordCount(X.d), 1), sizeof(std::uint64_t)));
    const skipZeros::Path path = skipZeros::choosePath(work.A, work.B, bits);
    mxFree(bits);
    if (path == skipZeros::Path::sparse)
        fillSkippingZeros(work);
    else
        fillDense(work);
    if (symmetric) {
        for (int i = 0; i < n; ++i) K[i + columnStart(n, i)] = 1.0;
        mirrorLowerTriangle(K, n);
    }
}
