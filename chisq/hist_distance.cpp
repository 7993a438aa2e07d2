// hist_distance(X): the n x n chi-square distance matrix of the columns of X.
// hist_distance(X, Y): the n x m distance matrix between the columns of X and Y.
#include <algorithm>
#include <cstddef>
#include <sstream>

#include "chiSquare.h"
#include "chiSquareTiles.h"
#include "hugePages.h"
#include "blocks.h"
#include "callMemory.h"
#include "inputs.h"
#include "mexhost.h"
#include "simd.h"

const inputs::Module inputs::thisModule = {"hist_distance", 1, {"X", "Y"}};

namespace {

using chiSquareTiles::columnStart;
using chiSquareTiles::Tile;

// Largest n whose n*n positions fit in 32-bit signed integers.
constexpr std::size_t maxSamples = 46340;

// Copies the strict lower triangle into the upper one, tile by tile, so that the
// strided writes along rows stay within cache.
void mirrorLowerTriangle(double* D, int n) {
    constexpr int tile = 64;
    for (int jStart = 0; jStart < n; jStart += tile) {
        const int jEnd = std::min(n, jStart + tile);
        for (int iStart = jStart; iStart < n; iStart += tile) {
            const int iEnd = std::min(n, iStart + tile);
            for (int j = jStart; j < jEnd; ++j)
                for (int i = std::max(iStart, j + 1); i < iEnd; ++i) D[j + columnStart(n, i)] = D[i + columnStart(n, j)];
        }
    }
}

// The lower triangle straight into D (the entries a pass computes above the diagonal
// are overwritten), then the zero diagonal (a sample's distance to itself is never
// computed) and the mirror image.
void fillDistanceMatrix(simd::Level level, const double* X, const Tile& tile, int d, int n, double* D) {
    double* outs[chiSquare::maxSamplesPerPass];
    const auto outsFor = [&](int i, int count, int lo) {
        for (int u = 0; u < count; ++u) outs[u] = D + columnStart(n, i + u) + lo;
        return outs;
    };
    const double** const columns = static_cast<const double**>(mxCalloc(std::max(n, 1), sizeof(const double*)));
    for (int i = 0; i < n; ++i) columns[i] = X + columnStart(d, i);
    chiSquareTiles::lowerTriangle(level, columns, tile, d, n, outsFor, [](int, int, int, int) {});
    mxFree(columns);
    for (int i = 0; i < n; ++i) D[i + columnStart(n, i)] = 0.0;
    mirrorLowerTriangle(D, n);
}

// Every entry between the columns of X and of Y, tile by tile of X's columns.
void fillCrossDistances(simd::Level level, const double* X, int n, const double* Y, int m, const Tile& tile, int d,
                        double* D) {
    // Block ends never pass n or m, whose largest is 2^31 - 1.
    for (int first = 0; first < n; first = blocks::blockEnd(first, tile.capacity, n)) {
        const int end = blocks::blockEnd(first, tile.capacity, n);
        chiSquare::copyGrouped(X + columnStart(d, first), d, end - first, tile.samples);
        for (int j = 0; j < m; j = blocks::blockEnd(j, chiSquare::maxSamplesPerPass, m)) {
            const int count = std::min(chiSquare::maxSamplesPerPass, m - j);
            const double* ys[chiSquare::maxSamplesPerPass];
            double* outs[chiSquare::maxSamplesPerPass];
            for (int u = 0; u < count; ++u) {
                ys[u] = Y + columnStart(d, j + u);
                outs[u] = D + columnStart(n, j + u) + first;
            }
            chiSquare::distances(level, {ys, count, tile.samples, d, 0, d, 0, end - first, outs});
        }
        pollInterrupt();
    }
}

}  // namespace

void mexFunction(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[]) {
    inputs::requireCounts(nlhs, nrhs, 1);
    inputs::requireRealDenseDouble(prhs, 0);
    const bool cross = nrhs >= 2;
    if (!cross && mxGetN(prhs[0]) > maxSamples)
        inputs::reject(inputs::reason::size, inputs::tooManyMessage(0, mxGetN(prhs[0]), "columns", maxSamples));
    // Against Y, X's rows count even when it has no columns: they must match Y's.
    const inputs::Shape shape = cross ? inputs::matrixShape(prhs, 0) : inputs::sampleShape(prhs, 0);
    const int d = shape.rows;
    const int n = shape.cols;
    const double* X = mxGetPr(prhs[0]);
    int m = n;
    const double* Y = X;
    if (cross) {
        inputs::requireRealDenseDouble(prhs, 1);
        const inputs::Shape other = inputs::matrixShape(prhs, 1);
        if (other.rows != d) {
            std::ostringstream text;
            text << inputs::argument(1) << " should have " << d << " rows, as many as " << inputs::argument(0)
                 << "." << std::endl;
            inputs::reject(inputs::reason::size, text.str());
        }
        m = other.cols;
        Y = mxGetPr(prhs[1]);
    }

    const simd::Level level = simd::level();
    callMemory::requireRoom(callMemory::arrayBytes(n, m, sizeof(double)), 0);
    const Tile tile = chiSquareTiles::allocateTile(d, n);
    plhs[0] = mxCreateDoubleMatrix_700(n, m, mxREAL);
    hugepages::adviseHugePages(mxGetPr(plhs[0]), static_cast<std::size_t>(n) * m * sizeof(double));
    if (cross)
        fillCrossDistances(level, X, n, Y, m, tile, d, mxGetPr(plhs[0]));
    else
        fillDistanceMatrix(level, X, tile, d, n, mxGetPr(plhs[0]));
    mxFree(tile.block);
}
