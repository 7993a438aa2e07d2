// l2unit_typed(X): X with every row scaled to unit Euclidean norm, computed in the
// precision of X (double or single).
#include "mexhost.h"
#include "rowInputs.h"
#include "rowKernels.h"

const inputs::Module inputs::thisModule = {"l2unit_typed", 1, {"X"}};

namespace {

// The row kernel: each row of X times the reciprocal of its norm, into Y.
template <class T>
void wxyz(const T* X, T* Y, int M, int N) {
    rowwise::normaliseRows(X, Y, M, N);
}

// Reads input 1 and output 1 as elements of type T.
template <class T>
void class_handler(mxArray* plhs[], const mxArray* prhs[], const int dims[2]) {
    const T* X = reinterpret_cast<const T*>(mxGetPr(prhs[0]));
    T* Y = reinterpret_cast<T*>(mxGetPr(plhs[0]));
    wxyz<T>(X, Y, dims[0], dims[1]);
}

}  // namespace

void mexFunction(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[]) {
    inputs::requireCounts(nlhs, nrhs, 1);
    const mxClassID classid = rowwise::requireDenseFloating(prhs, 0);
    const inputs::Shape shape = inputs::matrixShape(prhs, 0);

    rowwise::requireRoomForOutput(shape, classid == mxDOUBLE_CLASS ? sizeof(double) : sizeof(float));
    const int dims[2] = {shape.rows, shape.cols};
    plhs[0] = mxCreateUninitNumericMatrix(shape.rows, shape.cols, classid, mxREAL);
    rowwise::adviseHugeOutput(plhs[0], shape, classid == mxDOUBLE_CLASS ? sizeof(double) : sizeof(float));
    if (classid == mxDOUBLE_CLASS)
        class_handler<double>(plhs, prhs, dims);
    else
        class_handler<float>(plhs, prhs, dims);
}
