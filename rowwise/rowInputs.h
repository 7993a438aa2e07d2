// Input checks of the row-wise modules, run before anything is created.
//
// The modules read their inputs' data blocks as double or single elements, M x N of
// them with M and N taken from one input. So an input must be dense and of the class
// the module reads, the shape must fit 32-bit positions, and every array read with
// that shape must hold at least M * N elements. Complex inputs are accepted: only
// their real parts are read.
#pragma once

#include <cstddef>
#include <cstdint>
#include <sstream>

#include "callMemory.h"
#include "hugePages.h"
#include "inputs.h"
#include "mexhost.h"

namespace rowwise {

inline const char* className(mxClassID classid) { return classid == mxSINGLE_CLASS ? "single" : "double"; }

// A dense array of class `classid` (double or single), real or complex.
inline void requireDenseOfClass(const mxArray* const prhs[], int position, mxClassID classid) {
    const mxArray* array = prhs[position];
    if (mxGetClassID(array) != classid || mxIsSparse(array)) {
        std::ostringstream text;
        text << inputs::argument(position) << " should be a dense " << className(classid) << " array."
             << std::endl;
        inputs::reject(inputs::reason::classId, text.str());
    }
}

// A dense double or single array; returns its class.
inline mxClassID requireDenseFloating(const mxArray* const prhs[], int position) {
    const mxArray* array = prhs[position];
    const mxClassID classid = mxGetClassID(array);
    if ((classid != mxDOUBLE_CLASS && classid != mxSINGLE_CLASS) || mxIsSparse(array)) {
        std::ostringstream text;
        text << inputs::argument(position) << " should be a dense double or single array." << std::endl;
        inputs::reject(inputs::reason::classId, text.str());
    }
    return classid;
}

// A dense array of the same class as input 1, which has already passed its check.
inline void requireClassOfFirst(const mxArray* const prhs[], int position) {
    const mxClassID classid = mxGetClassID(prhs[0]);
    const mxArray* array = prhs[position];
    if (mxGetClassID(array) != classid || mxIsSparse(array)) {
        std::ostringstream text;
        text << inputs::argument(position) << " should be a dense " << className(classid) << " array, like "
             << inputs::argument(0) << "." << std::endl;
        inputs::reject(inputs::reason::classId, text.str());
    }
}

// An input read with the M x N shape of input `shapePosition` must hold M * N elements.
inline void requireElements(const mxArray* const prhs[], int position, inputs::Shape shape,
                            int shapePosition) {
    const std::uint64_t needed =
        static_cast<std::uint64_t>(shape.rows) * static_cast<std::uint64_t>(shape.cols);
    if (mxGetNumberOfElements(prhs[position]) < needed) {
        std::ostringstream text;
        text << inputs::argument(position) << " should have at least " << needed << " elements, as many as "
             << inputs::argument(shapePosition) << "." << std::endl;
        inputs::reject(inputs::reason::size, text.str());
    }
}

// The row-dot modules take M and N from input 3 and read inputs 1 and 2 with them.
inline inputs::Shape rowDotShape(const mxArray* const prhs[]) {
    const inputs::Shape shape = inputs::matrixShape(prhs, 2);
    requireElements(prhs, 0, shape, 2);
    requireElements(prhs, 1, shape, 2);
    return shape;
}

// The M x N output must fit in what the process may use; checked before it is created.
inline void requireRoomForOutput(inputs::Shape shape, std::size_t elementBytes) {
    callMemory::requireRoom(callMemory::arrayBytes(shape.rows, shape.cols, elementBytes), 0);
}

// A new M x N output is written whole by the kernel: huge pages before the first write.
inline void adviseHugeOutput(mxArray* output, inputs::Shape shape, std::size_t elementBytes) {
    hugepages::adviseHugePages(mxGetPr(output), static_cast<std::size_t>(shape.rows) *
                                                    static_cast<std::size_t>(shape.cols) * elementBytes);
}

}  // namespace rowwise
