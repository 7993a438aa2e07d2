// hist_kernel(X, gamma): the n x n chi-square kernel matrix of the columns of X.
#include <algorithm>
#include <cstdint>

#include "chiSquare.h"
#include "inputs.h"
#include "mexhost.h"

namespace {

// Largest n whose n*n positions fit in 32-bit signed integers.
constexpr std::size_t maxSamples = 46340;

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
                    K[j + static_cast<std::int64_t>(i) * n] = K[i + static_cast<std::int64_t>(j) * n];
        }
    }
}

// The lower triangle column by column, going down from the diagonal, then its mirror
// image. Where the processor allows, eight pairs share each pass over the features;
// the rest are taken one at a time. Every entry has the same bits either way.
void fillKernelMatrix(const double* X, int d, int n, double gamma, double* K) {
    [[maybe_unused]] const bool wide = chiSquareWideLanesAvailable();
    for (int i = 0; i < n; ++i) {
        double* column = K + static_cast<std::int64_t>(i) * n;
        column[i] = 1.0;
        const double* sample = X + static_cast<std::int64_t>(i) * d;
        int j = i + 1;
#if CHI_SQUARE_WIDE_LANES
        for (; wide && j + 8 <= n; j += 8) {
            const double* others[8];
            for (int lane = 0; lane < 8; ++lane) others[lane] = X + static_cast<std::int64_t>(j + lane) * d;
            double distances[8];
            chiSquareDistances8(sample, others, 0, d, distances);
            for (int lane = 0; lane < 8; ++lane) column[j + lane] = chiSquareKernel(gamma, distances[lane]);
        }
#endif
        for (; j < n; ++j)
            column[j] =
                chiSquareKernel(gamma, chiSquareDistance(sample, X + static_cast<std::int64_t>(j) * d, 0, d));
    }
    mirrorLowerTriangle(K, n);
}

}  // namespace

void mexFunction(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[]) {
    (void)nlhs;
    inputs::requireInputCount(nrhs, 2);
    inputs::requireRealDenseDouble(prhs, 0);
    if (mxGetN(prhs[0]) > maxSamples)
        inputs::reject("argument number 1 has too many columns: at most 46340 samples are supported.\n");
    const inputs::Shape shape = inputs::matrixShape(prhs, 0);
    const double gamma = inputs::scalarParameter(prhs, 1);

    const int d = shape.rows;
    const int n = shape.cols;
    const double* X = mxGetPr(prhs[0]);
    plhs[0] = mxCreateDoubleMatrix_700(n, n, mxREAL);
    fillKernelMatrix(X, d, n, gamma, mxGetPr(plhs[0]));
}
