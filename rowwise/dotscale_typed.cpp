// dotscale_typed(A, B, C): C with every row scaled by the dot product of the same
// rows of A and B, computed in the precision of A (double or single; B and C alike).
#include "mexhost.h"
#include "rowInputs.h"
#include "rowKernels.h"

const inputs::Module inputs::thisModule = {"dotscale_typed", 1, {"A", "B", "C"}};

namespace {

// The row kernel: D(i, :) = C(i, :) * (A(i, :) . B(i, :)).
template <class T>
void wxyz(const T* A, const T* B, const T* C, T* D, int M, int N) {
    rowwise::scaleRowsByDots(A, B, C, D, M, N);
}

// Reads inputs 1 to 3 and output 1 as elements of type T.
template <class T>
void class_handler(mxArray* plhs[], const mxArray* prhs[], const int dims[2]) {
    const T* A = reinterpret_cast<const T*>(mxGetPr(prhs[0]));
    const T* B = reinterpret_cast<const T*>(mxGetPr(prhs[1]));
    const T* C = reinterpret_cast<const T*>(mxGetPr(prhs[2]));
    T* D = reinterpret_cast<T*>(mxGetPr(plhs[0]));
    wxyz<T>(A, B, C, D, dims[0], dims[1]);
}

}  // namespace

void mexFunction(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[]) {
    inputs::requireCounts(nlhs, nrhs, 3);
    const mxClassID classid = rowwise::requireDenseFloating(prhs, 0);
    rowwise::requireClassOfFirst(prhs, 1);
    rowwise::requireClassOfFirst(prhs, 2);
    const inputs::Shape shape = rowwise::rowDotShape(prhs);

    rowwise::requireRoomForOutput(shape, classid == mxDOUBLE_CLASS ? sizeof(double) : sizeof(float));
    const int dims[2] = {shape.rows, shape.cols};
    plhs[0] = mxCreateUninitNumericMatrix(shape.rows, shape.cols, classid, mxREAL);
    rowwise::adviseHugeOutput(plhs[0], shape, classid == mxDOUBLE_CLASS ? sizeof(double) : sizeof(float));
    if (classid == mxDOUBLE_CLASS)
        class_handler<double>(plhs, prhs, dims);
    else
        class_handler<float>(plhs, prhs, dims);
}
