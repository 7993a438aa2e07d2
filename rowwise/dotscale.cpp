// dotscale(A, B, C): C with every row scaled by the dot product of the same rows of
// A and B, in double.
#include "mexhost.h"
#include "rowInputs.h"
#include "rowKernels.h"

// dotprobe is built from this source under its own name.
#ifndef DOTSCALE_MODULE_NAME
#define DOTSCALE_MODULE_NAME "dotscale"
#endif
const inputs::Module inputs::thisModule = {DOTSCALE_MODULE_NAME, 1, {"A", "B", "C"}};

namespace {

// The row kernel: D(i, :) = C(i, :) * (A(i, :) . B(i, :)).
void wxyz(const double* A, const double* B, const double* C, double* D, int M, int N) {
    rowwise::scaleRowsByDots(A, B, C, D, M, N);
}

}  // namespace

void mexFunction(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[]) {
    inputs::requireCounts(nlhs, nrhs, 3);
    for (int position = 0; position < 3; ++position)
        rowwise::requireDenseOfClass(prhs, position, mxDOUBLE_CLASS);
    const inputs::Shape shape = rowwise::rowDotShape(prhs);

    const double* A = mxGetPr(prhs[0]);
    const double* B = mxGetPr(prhs[1]);
    const double* C = mxGetPr(prhs[2]);
    rowwise::requireRoomForOutput(shape, sizeof(double));
    plhs[0] = mxCreateUninitNumericMatrix(shape.rows, shape.cols, mxDOUBLE_CLASS, mxREAL);
    rowwise::adviseHugeOutput(plhs[0], shape, sizeof(double));
    wxyz(A, B, C, mxGetPr(plhs[0]), shape.rows, shape.cols);
}
