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
// substitution runs on each block in place, one vector lane per sample, each lane the chain of one row in the order above, so every path gives the
// bits of the plain loop.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <sstream>

#include "chiSquare.h"
#include "pairDistances.h"
#include "blocks.h"
#include "callMemory.h"
#include "inputs.h"
#include "mexhost.h"
#include "sampleColumns.h"
#include "simd.h"

namespace lowRankExtension {

// The kernel of the factor: one chi-square kernel over all features, or (split >= 0)
// the mean of those over features [0, split) and [split, d), the second block's kernel
// added to the first's, as lrk_hist_pair forms it.
struct Kernel {
    double gamma;
    int split;  // -1: one block
};

constexpr int passSamples = chiSquare::maxSamplesPerPass;

// Kernel entries of the samples xs[u] (u < count <= passSamples) with the grouped
// samples [lo, hi), into outs[u][j - lo]; `second` has room for passSamples x (hi - lo)
// doubles (the pair kernel's second block). Each entry has the bits lrk_hist or
// lrk_hist_pair computes for the same pair.
inline void kernelEntries(simd::Level level, const Kernel& kernel, const double* const* xs, int count,
                          const double* grouped, int d, int lo, int hi, double* const* outs, double* second) {
    const int width = hi - lo;
    if (kernel.split < 0) {
        chiSquare::distances(level, {xs, count, grouped, d, 0, d, lo, hi, outs});
        for (int u = 0; u < count; ++u)
            for (int j = 0; j < width; ++j) outs[u][j] = chiSquareKernel(kernel.gamma, outs[u][j]);
        return;
    }
    double* seconds[passSamples];
    for (int u = 0; u < count; ++u) seconds[u] = second + static_cast<std::size_t>(u) * width;
    chiSquare::distances(level, {xs, count, grouped, d, 0, kernel.split, lo, hi, outs});
    chiSquare::distances(level, {xs, count, grouped, d, kernel.split, d, lo, hi, seconds});
    for (int u = 0; u < count; ++u)
        for (int j = 0; j < width; ++j) {
            const double firstKernel = chiSquareKernel(kernel.gamma, outs[u][j]);
            const double secondKernel = chiSquareKernel(kernel.gamma, seconds[u][j]);
            outs[u][j] = (secondKernel + firstKernel) * 0.5;
        }
}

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

inline void substitutePlain(const double* triangle, int k, double* block) {
    for (int c = 0; c < k; ++c) {
        const double* row = triangleRow(triangle, c);
        double* unit = block + static_cast<std::size_t>(c) * blockLanes;
        for (int lane = 0; lane < blockLanes; ++lane) {
            double value = unit[lane];
            for (int e = 0; e < c; ++e) value = value - block[static_cast<std::size_t>(e) * blockLanes + lane] * row[e];
            unit[lane] = value / row[c];
        }
    }
}

#if MEX_SIMD_X86
__attribute__((target("avx512f"))) inline void substituteAvx512(const double* triangle, int k, double* block) {
    constexpr int vectors = blockLanes / 8;
    for (int c = 0; c < k; ++c) {
        const double* row = triangleRow(triangle, c);
        double* unit = block + static_cast<std::size_t>(c) * blockLanes;
        __m512d chain[vectors];
        for (int v = 0; v < vectors; ++v) chain[v] = _mm512_loadu_pd(unit + 8 * v);
        for (int e = 0; e < c; ++e) {
            const __m512d factor = _mm512_set1_pd(row[e]);
            const double* earlier = block + static_cast<std::size_t>(e) * blockLanes;
            for (int v = 0; v < vectors; ++v)
                chain[v] = _mm512_sub_pd(chain[v], _mm512_mul_pd(_mm512_loadu_pd(earlier + 8 * v), factor));
        }
        const __m512d diagonal = _mm512_set1_pd(row[c]);
        for (int v = 0; v < vectors; ++v) _mm512_storeu_pd(unit + 8 * v, _mm512_div_pd(chain[v], diagonal));
    }
}

__attribute__((target("avx2"))) inline void substituteAvx2(const double* triangle, int k, double* block) {
    constexpr int vectors = blockLanes / 4;
    for (int c = 0; c < k; ++c) {
        const double* row = triangleRow(triangle, c);
        double* unit = block + static_cast<std::size_t>(c) * blockLanes;
        __m256d chain[vectors];
        for (int v = 0; v < vectors; ++v) chain[v] = _mm256_loadu_pd(unit + 4 * v);
        for (int e = 0; e < c; ++e) {
            const __m256d factor = _mm256_set1_pd(row[e]);
            const double* earlier = block + static_cast<std::size_t>(e) * blockLanes;
            for (int v = 0; v < vectors; ++v)
                chain[v] = _mm256_sub_pd(chain[v], _mm256_mul_pd(_mm256_loadu_pd(earlier + 4 * v), factor));
        }
        const __m256d diagonal = _mm256_set1_pd(row[c]);
        for (int v = 0; v < vectors; ++v) _mm256_storeu_pd(unit + 4 * v, _mm256_div_pd(chain[v], diagonal));
    }
}
#endif

inline SubstituteKernel substituteFor(simd::Level level) {
#if MEX_SIMD_X86
    if (level == simd::Level::avx512) return substituteAvx512;
    if (level == simd::Level::avx2) return substituteAvx2;
#else
    (void)level;
#endif
    return substitutePlain;
}

// ---- the call ----

// What the checks read from the inputs Y, X, gamma, G, P.
struct Request {
    sampleColumns::Columns newSamples;       // Y, full or sparse
    sampleColumns::Columns trainingSamples;  // X, full or sparse
    int m;  // new samples
    int d;  // features
    int n;  // training samples
    double gamma;
    const double* G;
    int r;               // columns of G, and of F
    const double* order;  // P, 1-based, n entries
};

inline void rejectSize(const std::string& message) { inputs::reject(inputs::reason::size, message); }

// Checks the call and the first five inputs, each input's class and shape in turn, then
// how their sizes fit together, before anything is allocated or created.
inline Request readRequest(int nlhs, int nrhs, const mxArray* const prhs[], int inputCount) {
    inputs::requireCounts(nlhs, nrhs, inputCount);
    inputs::Shape shapes[5];
    Request request;
    for (int position = 0; position < 5; ++position) {
        // Y and X are samples, full or sparse; the factor's inputs are dense.
        if (position >= 2) {
            inputs::requireRealDenseDouble(prhs, position);
        } else if (!mxIsDouble(prhs[position]) || mxIsComplex(prhs[position])) {
            inputs::reject(inputs::reason::classId,
                           inputs::argument(position) + " should be a real double array, full or sparse.\n");
        }
        if (mxGetNumberOfDimensions(prhs[position]) > 2)
            rejectSize(inputs::argument(position) + " should be a matrix (two dimensions).\n");
        if (position >= 2) {
            shapes[position] = inputs::matrixShape(prhs, position);
            continue;
        }
        sampleColumns::Columns& samples = position == 0 ? request.newSamples : request.trainingSamples;
        samples = sampleColumns::readColumns(prhs, position, false);
        shapes[position] = {samples.d, samples.n};
    }
    request.m = shapes[0].cols;
    request.d = shapes[1].rows;
    request.n = shapes[1].cols;
    inputs::requireNonEmpty(prhs, 2);
    request.gamma = mxGetPr(prhs[2])[0];
    request.G = mxGetPr(prhs[3]);
    request.r = shapes[3].cols;
    request.order = mxGetPr(prhs[4]);

    std::ostringstream text;
    if (shapes[0].rows != request.d) {
        text << inputs::argument(0) << " has " << shapes[0].rows << " rows but " << inputs::argument(1) << " has "
             << request.d << ": both need one feature per row." << std::endl;
        rejectSize(text.str());
    }
    if (shapes[3].rows != request.n) {
        text << inputs::argument(3) << " has " << shapes[3].rows << " rows but " << inputs::argument(1) << " has "
             << request.n << " columns: " << inputs::argument(3) << " must be the factor of " << inputs::argument(1)
             << "." << std::endl;
        rejectSize(text.str());
    }
    if (static_cast<std::int64_t>(mxGetNumberOfElements(prhs[4])) != request.n ||
        (request.n > 0 && std::min(shapes[4].rows, shapes[4].cols) != 1)) {
        text << inputs::argument(4) << " must be a vector of " << request.n << " elements, one for each column of "
             << inputs::argument(1) << "." << std::endl;
        rejectSize(text.str());
    }
    if (static_cast<std::int64_t>(request.m) * request.r > inputs::maxPositions) {
        text << "The result would have " << request.m << " rows and " << request.r
             << " columns; at most 2147483647 elements are supported." << std::endl;
        rejectSize(text.str());
    }
    return request;
}

// The split index s (input 6): truncated toward zero, from 0 to d.
inline int readSplit(const mxArray* const prhs[], int d) {
    const mxArray* s = prhs[5];
    if (!mxIsDouble(s) || !inputs::isRealDense(s) || mxGetNumberOfElements(s) == 0)
        inputs::reject(inputs::reason::classId, inputs::argument(5) + " should be a real dense double scalar.\n");
    const double value = mxGetPr(s)[0];
    if (!(value > -1.0 && value < static_cast<double>(d) + 1.0)) {
        std::ostringstream text;
        text << inputs::argument(5) << " should be a split index from 0 to " << d << ", the number of rows of "
             << inputs::argument(1) << "." << std::endl;
        inputs::reject(inputs::reason::value, text.str());
    }
    return static_cast<int>(value);
}

inline void* allocate(std::size_t count, std::size_t size) { return mxCalloc(std::max<std::size_t>(count, 1), size); }

// Sample j of `samples` as d full values: a full matrix's own column, or a sparse
// column written into `scratch` (d doubles), +0 where nothing is stored.
inline const double* sampleOf(const sampleColumns::Columns& samples, int j, double* scratch) {
    if (!samples.sparse) return samples.column(j);
    std::fill(scratch, scratch + samples.d, 0.0);
    samples.scatter(j, scratch);
    return scratch;
}

// The pivot order, 0-based, into `pivots`; P must hold each of 1..n once. `seen` has n
// bytes, zero-filled.
inline void readPivots(const Request& request, int* pivots, unsigned char* seen) {
    for (int i = 0; i < request.n; ++i) {
        const double value = request.order[i];
        const bool inRange = value >= 1.0 && value <= static_cast<double>(request.n);
        const int sample = inRange ? static_cast<int>(value) - 1 : 0;
        if (!inRange || static_cast<double>(sample + 1) != value || seen[sample]) {
            std::ostringstream text;
            text << inputs::argument(4) << " must be a permutation of 1.." << request.n
                 << " (the pivot order of the factor)." << std::endl;
            inputs::reject(inputs::reason::value, text.str());
        }
        seen[sample] = 1;
        pivots[i] = sample;
    }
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
inline bool factorBelongs(simd::Level level, const Kernel& kernel, const Request& request, const int* pivots) {
    const int d = request.d;
    const int n = request.n;
    const sampleColumns::Columns& X = request.trainingSamples;
    const pairDistances::Tile tile = pairDistances::allocateTile(d, pairDistances::tileCapacity(d, n, false));
    const double** const samples = static_cast<const double**>(allocate(n, sizeof(const double*)));
    // A sparse X is written out a tile of samples at a time, and its first pivot once.
    const std::size_t scratchSamples = X.sparse ? static_cast<std::size_t>(tile.capacity) + 1 : 0;
    double* const scratch = static_cast<double*>(allocate(scratchSamples * d, sizeof(double)));
    for (int i = 0; i < n && !X.sparse; ++i) samples[i] = X.column(pivots[i]);
    const double* const first[1] = {sampleOf(X, pivots[0], scratch + static_cast<std::size_t>(tile.capacity) * d)};
    double* const column = static_cast<double*>(allocate(2 * static_cast<std::size_t>(tile.capacity), sizeof(double)));
    bool belongs = true;
    for (int lo = 0; lo < n && belongs; lo = ::blocks::blockEnd(lo, tile.capacity, n)) {
        const int count = std::min(tile.capacity, n - lo);
        for (int j = 0; j < count && X.sparse; ++j)
            samples[lo + j] = sampleOf(X, pivots[lo + j], scratch + static_cast<std::size_t>(j) * d);
        pairDistances::copyGroupedColumns(samples, lo, count, d, tile);
        double* const outs[1] = {column};
        kernelEntries(level, kernel, first, 1, tile.samples, d, 0, count, outs, column + tile.capacity);
        for (int j = 0; j < count && belongs; ++j) {
            const double expected = lo + j == 0 ? 1.0 : column[j];
            belongs = sameBits(expected, request.G[lo + j]);
        }
        pollInterrupt();
    }
    mxFree(column);
    mxFree(scratch);
    mxFree(samples);
    mxFree(tile.block);
    return belongs;
}

// F (m x r) gets its columns [0, k): the rows of the new samples.
inline void extend(simd::Level level, const Kernel& kernel, const Request& request, const int* pivots, int k,
                   double* F) {
    const int d = request.d;
    const int m = request.m;
    const std::size_t n = static_cast<std::size_t>(request.n);
    // L by rows, and the pivots' samples.
    double* const triangle =
        static_cast<double*>(allocate(static_cast<std::size_t>(k) * (k + 1) / 2, sizeof(double)));
    for (int c = 0; c < k; ++c)
        for (int e = 0; e <= c; ++e)
            triangle[static_cast<std::size_t>(c) * (c + 1) / 2 + e] = request.G[c + e * n];
    const sampleColumns::Columns& X = request.trainingSamples;
    const sampleColumns::Columns& Y = request.newSamples;
    const double** const xs = static_cast<const double**>(allocate(k, sizeof(const double*)));
    // A sparse X gives its k pivots' samples written out in full.
    double* const pivotSamples =
        static_cast<double*>(allocate(X.sparse ? static_cast<std::size_t>(k) * d : 0, sizeof(double)));
    for (int c = 0; c < k; ++c) xs[c] = sampleOf(X, pivots[c], pivotSamples + static_cast<std::size_t>(c) * d);

    // The new samples go through a tile as the kernel matrix's do: as many as fit in
    // about 256 KiB (at most 256), a multiple of blockLanes, so that each pass of
    // pivots over the tile reads their features once. The tile's entries are kept in
    // blocks of blockLanes samples, each block its k units one after the other, which
    // the substitution then streams through.
    const std::size_t perSample = static_cast<std::size_t>(std::max(d, 1)) * sizeof(double);
    const int fitting = static_cast<int>(std::min<std::size_t>(std::max<std::size_t>(256 * 1024 / perSample, 1), 256));
    const int needed = (m + blockLanes - 1) / blockLanes;
    const int blocks = std::min(std::max(fitting / blockLanes, 1), needed);
    const std::size_t blockSize = static_cast<std::size_t>(k) * blockLanes;
    void* tileBlock = allocate(chiSquare::groupedAllocation(d, blocks * blockLanes), sizeof(double));
    double* const tile = chiSquare::alignedGroups(tileBlock);
    double* const entries = static_cast<double*>(allocate(blocks * blockSize, sizeof(double)));
    double* const second = static_cast<double*>(allocate(passSamples * blockLanes, sizeof(double)));
    const SubstituteKernel substitute = substituteFor(level);
    // A sparse Y is written out a tile of new samples at a time.
    double* const newSamples = static_cast<double*>(
        allocate(Y.sparse ? static_cast<std::size_t>(blocks) * blockLanes * d : 0, sizeof(double)));

    for (int lo = 0; lo < m; lo = ::blocks::blockEnd(lo, blocks * blockLanes, m)) {
        const int count = std::min(blocks * blockLanes, m - lo);
        if (Y.sparse) {
            for (int j = 0; j < count; ++j) sampleOf(Y, lo + j, newSamples + static_cast<std::size_t>(j) * d);
            chiSquare::copyGrouped(newSamples, d, count, tile);
        } else {
            chiSquare::copyGrouped(Y.column(lo), d, count, tile);
        }
        for (int c = 0; c < k; c += passSamples) {
            const int pass = std::min(passSamples, k - c);
            for (int first = 0; first < count; first += blockLanes) {
                double* const block = entries + first / blockLanes * blockSize;
                double* outs[passSamples];
                for (int u = 0; u < pass; ++u) outs[u] = block + static_cast<std::size_t>(c + u) * blockLanes;
                kernelEntries(level, kernel, xs + c, pass, tile, d, first, std::min(count, first + blockLanes), outs,
                              second);
            }
        }
        // Lanes past `count` hold what an earlier tile left there; they are never stored.
        for (int first = 0; first < count; first += blockLanes) {
            double* const block = entries + first / blockLanes * blockSize;
            substitute(triangle, k, block);
            const int rows = std::min(blockLanes, count - first);
            for (int c = 0; c < k; ++c) {
                const double* unit = block + static_cast<std::size_t>(c) * blockLanes;
                std::copy(unit, unit + rows, F + static_cast<std::size_t>(c) * m + lo + first);
            }
        }
        pollInterrupt();
    }
    mxFree(newSamples);
    mxFree(second);
    mxFree(entries);
    mxFree(tileBlock);
    mxFree(pivotSamples);
    mxFree(xs);
    mxFree(triangle);
}

// The whole call once the module has read its kernel: the pivot order, the rank, the
// factor's check, then F.
inline void run(mxArray* plhs[], const Request& request, const Kernel& kernel) {
    const simd::Level level = simd::level();
    // F, and the packed pivot block with a tile of kernel entries as the largest scratch;
    // for a sparse X also its pivots' samples written full.
    const callMemory::Bytes pivotSamples =
        request.trainingSamples.sparse ? callMemory::arrayBytes(request.r, request.d, sizeof(double)) : 0;
    callMemory::requireRoom(callMemory::arrayBytes(request.m, request.r, sizeof(double)),
                            callMemory::plus(callMemory::arrayBytes(request.r, request.r, sizeof(double)), pivotSamples));
    int* const pivots = static_cast<int*>(allocate(request.n, sizeof(int)));
    unsigned char* const seen = static_cast<unsigned char*>(allocate(request.n, 1));
    readPivots(request, pivots, seen);
    mxFree(seen);
    const int k = rankOf(request);
    if (k > 0 && !factorBelongs(level, kernel, request, pivots)) {
        std::ostringstream text;
        text << inputs::argument(3) << " is not a factor of these samples and this kernel: its first column differs "
             << "from the kernel of " << inputs::argument(1) << "(:, " << inputs::argument(4)
             << ") with its first pivot. Give the " << inputs::argument(1) << ", " << inputs::argument(2)
             << (kernel.split >= 0 ? ", s" : "") << " and factor of one call." << std::endl;
        inputs::reject(inputs::reason::value, text.str());
    }
    // Columns [0, k) of F are the new rows, written in full; the rest are zero.
    plhs[0] = mxCreateUninitNumericMatrix(request.m, request.r, mxDOUBLE_CLASS, mxREAL);
    double* const F = mxGetPr(plhs[0]);
    const std::size_t rowsDone = static_cast<std::size_t>(request.m) * k;
    std::fill(F + rowsDone, F + static_cast<std::size_t>(request.m) * request.r, 0.0);
    if (k > 0 && request.m > 0) extend(level, kernel, request, pivots, k, F);
    mxFree(pivots);
}

}  // namespace lowRankExtension
