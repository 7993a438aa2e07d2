// hist_kernel(X, gamma): the n x n chi-square kernel matrix of the columns of X.
// hist_kernel(X, gamma, Y): the n x m kernel matrix between the columns of X and Y.
#include <algorithm>
#include <cstddef>
#include <cstring>
#include <sstream>

#include "chiSquare.h"
#include "inputs.h"
#include "mexhost.h"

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
        const int jEnd = std::min(n, jStart + tile);
        for (int iStart = jStart; iStart < n; iStart += tile) {
            const int iEnd = std::min(n, iStart + tile);
            for (int j = jStart; j < jEnd; ++j)
                for (int i = std::max(iStart, j + 1); i < iEnd; ++i) K[j + columnStart(n, i)] = K[i + columnStart(n, j)];
        }
    }
}

// Kernel entries of `sample` with the columns first, first+1, ..., end-1 of Y (d rows),
// written to out[first..end). Where the processor allows, eight pairs share each pass
// over the features; the rest are taken one at a time. Every entry has the same bits
// either way.
void fillKernelColumn(const double* sample, const double* Y, int d, int first, int end, double gamma, bool wide,
                      double* out) {
    int j = first;
#if CHI_SQUARE_WIDE_LANES
    for (; wide && j + 8 <= end; j += 8) {
        const double* others[8];
        for (int lane = 0; lane < 8; ++lane) others[lane] = Y + columnStart(d, j + lane);
        double distances[8];
        chiSquareDistances8(sample, others, 0, d, distances);
        for (int lane = 0; lane < 8; ++lane) out[j + lane] = chiSquareKernel(gamma, distances[lane]);
    }
#else
    (void)wide;
#endif
    for (; j < end; ++j) out[j] = chiSquareKernel(gamma, chiSquareDistance(sample, Y + columnStart(d, j), 0, d));
}

// The lower triangle column by column, going down from the diagonal, then its mirror
// image. The diagonal is 1: a sample's kernel with itself is never computed.
void fillKernelMatrix(const double* X, int d, int n, double gamma, double* K) {
    const bool wide = chiSquareWideLanesAvailable();
    for (int i = 0; i < n; ++i) {
        double* column = K + columnStart(n, i);
        column[i] = 1.0;
        fillKernelColumn(X + columnStart(d, i), X, d, i + 1, n, gamma, wide, column);
    }
    mirrorLowerTriangle(K, n);
}

// Every entry of the n x m matrix between the columns of X and of Y, column by column.
// Each pair runs the same distance as in the kernel matrix of one set, so each entry
// has the bits that matrix gives for the same pair.
void fillCrossKernel(const double* X, int n, const double* Y, int m, int d, double gamma, double* K) {
    const bool wide = chiSquareWideLanesAvailable();
    for (int j = 0; j < m; ++j) fillKernelColumn(Y + columnStart(d, j), X, d, 0, n, gamma, wide, K + columnStart(n, j));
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

    if (!cross) {
        plhs[0] = mxCreateDoubleMatrix_700(n, n, mxREAL);
        fillKernelMatrix(X, d, n, gamma, mxGetPr(plhs[0]));
        return;
    }

    inputs::requireRealDenseDouble(prhs, 2);
    const inputs::Shape other = inputs::matrixShape(prhs, 2);
    if (other.rows != d) {
        std::ostringstream text;
        text << inputs::argument(2) << " should have " << d << " rows, as many as " << inputs::argument(0) << "."
             << std::endl;
        inputs::reject(inputs::reason::size, text.str());
    }
    const int m = other.cols;
    const double* Y = mxGetPr(prhs[2]);
    plhs[0] = mxCreateDoubleMatrix_700(n, m, mxREAL);
    // Y holding exactly the values of X is the kernel matrix of one set: its diagonal
    // is 1, as in the two-input form, even for samples with NaN or infinite features.
    if (m == n && sameValues(X, Y, d, n))
        fillKernelMatrix(X, d, n, gamma, mxGetPr(plhs[0]));
    else
        fillCrossKernel(X, n, Y, m, d, gamma, mxGetPr(plhs[0]));
}
