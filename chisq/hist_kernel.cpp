// hist_kernel(X, gamma): the n x n chi-square kernel matrix of the columns of X.
#include "chiSquare.h"
#include "inputs.h"
#include "mexhost.h"

#include <cstdint>

namespace {

// Largest n whose n*n positions fit in 32-bit signed integers.
constexpr std::size_t maxSamples = 46340;

void fillKernelMatrix(const double* X, int d, int n, double gamma, double* K) {
    for (int i = 0; i < n; ++i) {
        K[i + i * n] = 1.0;
        const double* sample = X + static_cast<std::int64_t>(i) * d;
        for (int j = i + 1; j < n; ++j) {
            const double value =
                chiSquareKernel(gamma, chiSquareDistance(sample, X + static_cast<std::int64_t>(j) * d, 0, d));
            K[j + i * n] = value;
            K[i + j * n] = value;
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
