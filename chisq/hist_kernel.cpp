// hist_kernel(X, gamma): the n x n chi-square kernel matrix of the columns of X.
#include "chiSquare.h"
#include "inputs.h"
#include "mexhost.h"

#include <cstdint>

namespace {

// Largest n whose n*n positions fit in 32-bit signed integers.
constexpr std::size_t maxSamples = 46340;

void storePair(double* K, int n, int i, int j, double value) {
    K[j + i * n] = value;
    K[i + j * n] = value;
}

// Column i, going down from the diagonal. Where the processor allows, eight pairs
// share each pass over the features; the rest are taken one at a time. Every entry
// has the same bits either way.
void fillKernelMatrix(const double* X, int d, int n, double gamma, double* K) {
    const bool wide = chiSquareWideLanesAvailable();
    for (int i = 0; i < n; ++i) {
        K[i + i * n] = 1.0;
        const double* sample = X + static_cast<std::int64_t>(i) * d;
        int j = i + 1;
#if CHI_SQUARE_WIDE_LANES
        for (; wide && j + 8 <= n; j += 8) {
            const double* others[8];
            for (int lane = 0; lane < 8; ++lane) others[lane] = X + static_cast<std::int64_t>(j + lane) * d;
            double distances[8];
            chiSquareDistances8(sample, others, 0, d, distances);
            for (int lane = 0; lane < 8; ++lane) storePair(K, n, i, j + lane, chiSquareKernel(gamma, distances[lane]));
        }
#endif
        for (; j < n; ++j) {
            const double* other = X + static_cast<std::int64_t>(j) * d;
            storePair(K, n, i, j, chiSquareKernel(gamma, chiSquareDistance(sample, other, 0, d)));
        }
    }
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
