// hist_kernel(X, gamma): the n x n chi-square kernel matrix of the columns of X.
// hist_kernel(X, gamma, Y): the n x m kernel matrix between the columns of X and Y.
#include <algorithm>
#include <cstddef>
#include <cstring>
#include <sstream>

#include "blocks.h"
#include "callMemory.h"
#include "chiSquare.h"
#include "hugePages.h"
#include "inputs.h"
#include "mexhost.h"
#include "simd.h"

const inputs::Module inputs::thisModule = {"hist_kernel", 1, {"X", "gamma", "Y"}};

namespace {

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

int tileCapacity(int d, int n) {
    const std::size_t perSample = static_cast<std::size_t>(std::max(d, 1)) * sizeof(double);
    const std::size_t fitting = std::max<std::size_t>(tileBytes / perSample, chiSquare::lanes);
    const std::size_t needed = chiSquare::groupCount(std::max(n, 1)) * chiSquare::lanes;
    return static_cast<int>(std::min(fitting, needed) / chiSquare::lanes * chiSquare::lanes);
}

Tile allocateTile(int d, int capacity) {
    void* block = mxCalloc(chiSquare::groupedAllocation(d, capacity), sizeof(double));
    return {block, chiSquare::alignedGroups(block), capacity};
}

// Rows [lo, hi) of the columns [c0, c0 + count) of K: the distances of samples xs[u]
// to the tile's samples, which start at sample `first`, each turned into its kernel
// entry in place.
void fillColumnPieces(simd::Level level, const double* const* xs, int count, const Tile& tile, int first,
                      int d, int lo, int hi, double gamma, double* K, int rows, int c0) {
    double* outs[chiSquare::maxSamplesPerPass];
    for (int u = 0; u < count; ++u) outs[u] = K + columnStart(rows, c0 + u) + lo;
    chiSquare::distances(level, {xs, count, tile.samples, d, 0, d, lo - first, hi - first, outs});
    for (int u = 0; u < count; ++u)
        for (int j = 0; j < hi - lo; ++j) outs[u][j] = chiSquareKernel(gamma, outs[u][j]);
}

// The lower triangle, tile by tile of rows, a few columns at a time; then the unit
// diagonal (a sample's kernel with itself is never computed) and the mirror image.
// The entries a pass computes above the diagonal are overwritten.
void fillKernelMatrix(simd::Level level, const double* X, const Tile& tile, int d, int n, double gamma,
                      double* K) {
    for (int first = 0, end = 0; first < n; first = end) {
        end = blocks::blockEnd(first, tile.capacity, n);
        chiSquare::copyGrouped(X + columnStart(d, first), d, end - first, tile.samples);
        for (int i = 0; i + 1 < end; i += chiSquare::maxSamplesPerPass) {
            pollInterrupt();
            const int count = std::min(chiSquare::maxSamplesPerPass, n - i);
            const double* xs[chiSquare::maxSamplesPerPass];
            for (int u = 0; u < count; ++u) xs[u] = X + columnStart(d, i + u);
            fillColumnPieces(level, xs, count, tile, first, d, std::max(first, i + 1), end, gamma, K, n, i);
        }
    }
    for (int i = 0; i < n; ++i) K[i + columnStart(n, i)] = 1.0;
    mirrorLowerTriangle(K, n);
}

// Every entry of the n x m matrix between the columns of X and of Y, tile by tile of
// rows. Each pair runs the same distance as in the kernel matrix of one set, so each
// entry has the bits that matrix gives for the same pair. Without columns of Y there is
// nothing to compute, and X is not read.
void fillCrossKernel(simd::Level level, const double* X, int n, const double* Y, int m, const Tile& tile,
                     int d, double gamma, double* K) {
    if (m == 0) return;
    for (int first = 0, end = 0; first < n; first = end) {
        end = blocks::blockEnd(first, tile.capacity, n);
        chiSquare::copyGrouped(X + columnStart(d, first), d, end - first, tile.samples);
        for (int j = 0, next = 0; j < m; j = next) {
            pollInterrupt();
            next = blocks::blockEnd(j, chiSquare::maxSamplesPerPass, m);
            const int count = next - j;
            const double* ys[chiSquare::maxSamplesPerPass];
            for (int u = 0; u < count; ++u) ys[u] = Y + columnStart(d, j + u);
            fillColumnPieces(level, ys, count, tile, first, d, first, end, gamma, K, n, j);
        }
    }
}

bool sameValues(const double* X, const double* Y, int d, int n) {
    const std::size_t count = columnStart(d, n);
    return count == 0 || std::memcmp(X, Y, count * sizeof(double)) == 0;
}

}  // namespace

void mexFunction(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[]) {
    inputs::requireCounts(nlhs, nrhs, 2);
    inputs::requireRealDenseDouble(prhs, 0);
    const bool cross = nrhs >= 3;
    if (!cross && mxGetN(prhs[0]) > maxSamples)
        inputs::reject(inputs::reason::size, inputs::tooManyMessage(0, mxGetN(prhs[0]), "columns", maxSamples));
    // Against Y, X's rows count even when it has no columns: they must match Y's.
    const inputs::Shape shape = cross ? inputs::matrixShape(prhs, 0) : inputs::sampleShape(prhs, 0);
    const double gamma = inputs::scalarParameter(prhs, 1);
    const int d = shape.rows;
    const int n = shape.cols;
    const double* X = mxGetPr(prhs[0]);
    int m = n;
    const double* Y = X;
    if (cross) {
        inputs::requireRealDenseDouble(prhs, 2);
        const inputs::Shape other = inputs::matrixShape(prhs, 2);
        if (other.rows != d) {
            std::ostringstream text;
            text << inputs::argument(2) << " should have " << d << " rows, as many as " << inputs::argument(0)
                 << "." << std::endl;
            inputs::reject(inputs::reason::size, text.str());
        }
        m = other.cols;
        Y = mxGetPr(prhs[2]);
    }

    const simd::Level level = simd::level();
    const int capacity = tileCapacity(d, n);
    callMemory::requireRoom(callMemory::arrayBytes(n, m, sizeof(double)),
                            callMemory::arrayBytes(chiSquare::groupedAllocation(d, capacity), 1, sizeof(double)));
    const Tile tile = allocateTile(d, capacity);
    plhs[0] = mxCreateUninitNumericMatrix(n, m, mxDOUBLE_CLASS, mxREAL);
    hugepages::adviseHugePages(mxGetPr(plhs[0]), static_cast<std::size_t>(n) * m * sizeof(double));
    // Y holding exactly the values of X is the kernel matrix of one set: its diagonal
    // is 1, as in the two-input form, even for samples with NaN or infinite features.
    if (!cross || (m == n && sameValues(X, Y, d, n)))
        fillKernelMatrix(level, X, tile, d, n, gamma, mxGetPr(plhs[0]));
    else
        fillCrossKernel(level, X, n, Y, m, tile, d, gamma, mxGetPr(plhs[0]));
    mxFree(tile.block);
}
