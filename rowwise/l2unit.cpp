// l2unit(X): X with every row scaled to unit Euclidean norm, in double.
#include "mexhost.h"
#include "rowInputs.h"
#include "rowKernels.h"

const inputs::Module inputs::thisModule = {"l2unit", 1, {"X"}};

namespace {

// The row kernel: each row of X times the reciprocal of its norm, into Y.
void wxyz(const double* X, double* Y, int M, int N) { rowwise::normaliseRows(X, Y, M, N); }

}  // namespace

void mexFunction(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[]) {
    inputs::requireCounts(nlhs, nrhs, 1);
    rowwise::requireDenseOfClass(prhs, 0, mxDOUBLE_CLASS);
    const inputs::Shape shape = inputs::matrixShape(prhs, 0);

    const double* X = mxGetPr(prhs[0]);
    rowwise::requireRoomForOutput(shape, sizeof(double));
    plhs[0] = mxCreateUninitNumericMatrix(shape.rows, shape.cols, mxDOUBLE_CLASS, mxREAL);
    rowwise::adviseHugeOutput(plhs[0], shape, sizeof(double));
    wxyz(X, mxGetPr(plhs[0]), shape.rows, shape.cols);
}
