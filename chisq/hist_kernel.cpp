// hist_kernel(X, gamma): the n x n chi-square kernel matrix of the columns of X.
// hist_kernel(X, gamma, Y): the n x m kernel matrix between the columns of X and Y.
#include <algorithm>
#include <cstddef>
#include <cstring>
#include <sstream>

#include "chiSquare.h"
#include "inputs.h"
#include "mexhost.h"
#include "simd.h"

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
        const int jEnd = std::min(n, jStart + tile);
        for (int iStart = jStart; iStart < n; iStart += tile) {
            const int iEnd = std::min(n, iStart + tile);
            for (int j = jStart; j < jEnd; ++j)
                for (int i = std::max(iStart, j + 1); i < iEnd; ++i)
                    K[j + columnStart(n, i)] = K[i + columnStart(n, j)];
        }
    }
}

// Columns [c0, c0 + count) of K: the distances of samples xs[u] to the grouped samples
// [lo, n) of the other side, each turned into its kernel entry in place.
void fillColumns(simd::Level level, const double* const* xs, int count, const double* grouped, int d, int lo,
                 int n, double gamma, double* K, int c0) {
    double* outs[chiSquare::maxSamplesPerPass];
    for (int u = 0; u < count; ++u) outs[u] = K + columnStart(n, c0 + u) + lo;
    chiSquare::distances(level, {xs, count, grouped, d, 0, d, lo, n, outs});
    for (int u = 0; u < count; ++u)
        for (int j = 0; j < n - lo; ++j) outs[u][j] = chiSquareKernel(gamma, outs[u][j]);
}

// The lower triangle, a few columns at a time going down from the diagonal, then its
// mirror image. The diagonal is 1: a sample's kernel with itself is never computed.
// The entries a pass computes above the diagonal are overwritten.
void fillKernelMatrix(simd::Level level, const double* X, const double* grouped, int d, int n, double gamma,
                      double* K) {
    for (int i = 0; i < n; i += chiSquare::maxSamplesPerPass) {
        const int count = std::min(chiSquare::maxSamplesPerPass, n - i);
        const double* xs[chiSquare::maxSamplesPerPass];
        for (int u = 0; u < count; ++u) xs[u] = X + columnStart(d, i + u);
        fillColumns(level, xs, count, grouped, d, i + 1, n, gamma, K, i);
        for (int u = 0; u < count; ++u) K[i + u + columnStart(n, i + u)] = 1.0;
    }
    mirrorLowerTriangle(K, n);
}

// Every entry of the n x m matrix between the columns of X (grouped) and of Y. Each
// pair runs the same distance as in the kernel matrix of one set, so each entry has
// the bits that matrix gives for the same pair.
void fillCrossKernel(simd::Level level, const double* grouped, int n, const double* Y, int m, int d,
                     double gamma, double* K) {
    for (int j = 0; j < m; j += chiSquare::maxSamplesPerPass) {
        const int count = std::min(chiSquare::maxSamplesPerPass, m - j);
        const double* ys[chiSquare::maxSamplesPerPass];
        for (int u = 0; u < count; ++u) ys[u] = Y + columnStart(d, j + u);
        fillColumns(level, ys, count, grouped, d, 0, n, gamma, K, j);
    }
}

bool sameValues(const double* X, const double* Y, int d, int n) {
    const std::size_t count = columnStart(d, n);
    return count == 0 || std::memcmp(X, Y, count * sizeof(double)) == 0;
}

// The samples of X copied feature-major in groups, in the host's scratch memory (the
// host frees it if it abandons the call); the caller frees `block`.
struct GroupedCopy {
    void* block;
    const double* samples;
};

GroupedCopy groupedCopy(const double* X, int d, int n) {
    void* block = mxCalloc(chiSquare::groupedAllocation(d, n), sizeof(double));
    double* samples = chiSquare::alignedGroups(block);
    chiSquare::copyGrouped(X, d, n, samples);
    return {block, samples};
}

}  // namespace

void mexFunction(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[]) {
    (void)nlhs;
    inputs::requireInputCount(nrhs, 2);
    inputs::requireRealDenseDouble(prhs, 0);
    const bool cross = nrhs >= 3;
    if (!cross && mxGetN(prhs[0]) > maxSamples)
        inputs::reject("argument number 1 has too many columns: at most 46340 samples are supported.\n");
    const inputs::Shape shape = inputs::matrixShape(prhs, 0);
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
            inputs::reject(text.str());
        }
        m = other.cols;
        Y = mxGetPr(prhs[2]);
    }

    const simd::Level level = simd::level();
    const GroupedCopy grouped = groupedCopy(X, d, n);
    plhs[0] = mxCreateDoubleMatrix_700(n, m, mxREAL);
    // Y holding exactly the values of X is the kernel matrix of one set: its diagonal
    // is 1, as in the two-input form, even for samples with NaN or infinite features.
    if (!cross || (m == n && sameValues(X, Y, d, n)))
        fillKernelMatrix(level, X, grouped.samples, d, n, gamma, mxGetPr(plhs[0]));
    else
        fillCrossKernel(level, grouped.samples, n, Y, m, d, gamma, mxGetPr(plhs[0]));
    mxFree(grouped.block);
}
