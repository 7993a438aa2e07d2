// Checks that keep a module from reading or writing outside the arrays it is given.
//
// The host can pass anything: too few inputs, another class, complex or sparse
// arrays, empty scalars, NaN or infinite counts, sizes past 32-bit positions. Each
// check reports through the host's error call (which does not return), so a module
// runs all of them before it creates or writes anything. Messages follow the style of
// the in-place validation: argument numbers count from 1, one line feed at the end.
#pragma once

#include "mexhost.h"

#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <sstream>
#include <string>

namespace inputs {

// Largest element count that 32-bit signed positions can address.
constexpr std::int64_t maxPositions = INT_MAX;

[[noreturn]] inline void reject(const std::string& message) {
    mexErrMsgTxt(message.c_str());
    std::abort();  // not reached: the error call abandons the module's call
}

inline std::string argument(int position) {
    std::ostringstream text;
    text << "argument number " << position + 1;
    return text.str();
}

inline void requireInputCount(int nrhs, int needed) {
    if (nrhs < needed) {
        std::ostringstream text;
        text << "at least " << needed << " input arguments required." << std::endl;
        reject(text.str());
    }
}

inline bool isRealDense(const mxArray* array) {
    return !mxIsComplex(array) && !mxIsSparse(array);
}

inline void requireRealDenseDouble(const mxArray* const prhs[], int position) {
    const mxArray* array = prhs[position];
    if (!mxIsDouble(array) || !isRealDense(array)) {
        std::ostringstream text;
        text << argument(position) << " should be a real dense double array." << std::endl;
        reject(text.str());
    }
}

inline void requireRealDenseSingle(const mxArray* const prhs[], int position) {
    const mxArray* array = prhs[position];
    if (!mxIsSingle(array) || !isRealDense(array)) {
        std::ostringstream text;
        text << argument(position) << " should be a real dense single array." << std::endl;
        reject(text.str());
    }
}

inline void requireNonEmpty(const mxArray* const prhs[], int position) {
    if (mxGetNumberOfElements(prhs[position]) == 0) {
        std::ostringstream text;
        text << argument(position) << " should not be empty." << std::endl;
        reject(text.str());
    }
}

// A real dense double input with at least one element: the scalar parameters.
inline double scalarParameter(const mxArray* const prhs[], int position) {
    requireRealDenseDouble(prhs, position);
    requireNonEmpty(prhs, position);
    return mxGetPr(prhs[position])[0];
}

// A count given as a double, truncated toward zero into a 32-bit signed integer.
inline int truncatedCount(double value, int position) {
    if (!(value > static_cast<double>(INT_MIN) - 1.0 && value < static_cast<double>(INT_MAX) + 1.0)) {
        std::ostringstream text;
        text << argument(position) << " should be a finite number within the 32-bit integer range."
             << std::endl;
        reject(text.str());
    }
    return static_cast<int>(value);
}

// Rows and columns of an input as 32-bit counts whose every element position
// (rows * columns - 1) also fits in 32 bits; anything larger is rejected.
struct Shape {
    int rows;
    int cols;
};

inline Shape matrixShape(const mxArray* const prhs[], int position) {
    const std::uint64_t rows = mxGetM(prhs[position]);
    const std::uint64_t cols = mxGetN(prhs[position]);
    if (rows > maxPositions || cols > maxPositions || rows * cols > maxPositions) {
        std::ostringstream text;
        text << argument(position) << " is too large: its element positions must fit in 32 bits."
             << std::endl;
        reject(text.str());
    }
    return {static_cast<int>(rows), static_cast<int>(cols)};
}

}  // namespace inputs
