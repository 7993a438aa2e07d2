// The entries of the row-wise modules, written once for both element types.
//
// l2unit and dotscale read double only; l2unit_typed and dotscale_typed read double or
// single and compute in that type. Each module's source names itself and calls one of
// the two entries below with the classes it accepts.
#pragma once

#include "mexhost.h"
#include "rowInputs.h"
#include "rowKernels.h"

namespace rowwise {

enum class Accepts { doubleOnly, doubleOrSingle };

namespace entry {

// The M x N output of class `classid`, after the memory check, with huge pages advised
// before the kernel writes it whole.
inline mxArray* createOutput(inputs::Shape shape, mxClassID classid) {
    const std::size_t elementBytes = classid == mxDOUBLE_CLASS ? sizeof(double) : sizeof(float);
    requireRoomForOutput(shape, elementBytes);
    mxArray* output = mxCreateUninitNumericMatrix(shape.rows, shape.cols, classid, mxREAL);
    adviseHugeOutput(output, shape, elementBytes);
    return output;
}

template <class T>
const T* dataOf(const mxArray* array) {
    return reinterpret_cast<const T*>(mxGetPr(array));
}

template <class T>
T* dataOf(mxArray* array) {
    return reinterpret_cast<T*>(mxGetPr(array));
}

// The class of input 1: double, or double or single when the module computes in either.
template <Accepts accepted>
mxClassID firstInputClass(const mxArray* const prhs[]) {
    if constexpr (accepted == Accepts::doubleOnly) {
        requireDenseOfClass(prhs, 0, mxDOUBLE_CLASS);
        return mxDOUBLE_CLASS;
    } else
        return requireDenseFloating(prhs, 0);
}

}  // namespace entry

// Y = X with every row scaled to unit Euclidean norm: l2unit(X), l2unit_typed(X).
template <Accepts accepted>
void normaliseRowsEntry(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[]) {
    inputs::requireCounts(nlhs, nrhs, 1);
    const mxClassID classid = entry::firstInputClass<accepted>(prhs);
    const inputs::Shape shape = inputs::matrixShape(prhs, 0);

    plhs[0] = entry::createOutput(shape, classid);
    if constexpr (accepted == Accepts::doubleOrSingle) {
        if (classid == mxSINGLE_CLASS)
            return normaliseRows(entry::dataOf<float>(prhs[0]), entry::dataOf<float>(plhs[0]), shape.rows,
                                 shape.cols);
    }
    normaliseRows(entry::dataOf<double>(prhs[0]), entry::dataOf<double>(plhs[0]), shape.rows, shape.cols);
}

// D = C with every row scaled by the dot product of the same rows of A and B:
// dotscale(A, B, C), dotscale_typed(A, B, C). M and N come from C.
template <Accepts accepted>
void scaleRowsByDotsEntry(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[]) {
    inputs::requireCounts(nlhs, nrhs, 3);
    const mxClassID classid = entry::firstInputClass<accepted>(prhs);
    for (int position = 1; position < 3; ++position) {
        if constexpr (accepted == Accepts::doubleOnly)
            requireDenseOfClass(prhs, position, mxDOUBLE_CLASS);
        else
            requireClassOfFirst(prhs, position);
    }
    const inputs::Shape shape = rowDotShape(prhs);

    plhs[0] = entry::createOutput(shape, classid);
    if constexpr (accepted == Accepts::doubleOrSingle) {
        if (classid == mxSINGLE_CLASS)
            return scaleRowsByDots(entry::dataOf<float>(prhs[0]), entry::dataOf<float>(prhs[1]),
                                   entry::dataOf<float>(prhs[2]), entry::dataOf<float>(plhs[0]), shape.rows,
                                   shape.cols);
    }
    scaleRowsByDots(entry::dataOf<double>(prhs[0]), entry::dataOf<double>(prhs[1]),
                    entry::dataOf<double>(prhs[2]), entry::dataOf<double>(plhs[0]), shape.rows, shape.cols);
}

}  // namespace rowwise
