// Checks the in-place modules make beyond the validation: the validation checks no
// class for them and narrows sizes to 32 bits, yet the modules read and write the
// data blocks as 4-byte floats at 32-bit positions.
#pragma once

#include "druCheck.h"
#include "inputs.h"

namespace inplace {

// Runs before the validation asks the host for the input's data block: some hosts
// cannot hand out a data block for every class (Octave aborts on a function handle).
inline void requireRealSingle(const mxArray* const prhs[], int position) {
    inputs::requireRealDenseSingle(prhs, position);
}

// A must be the host's own storage: an update of the temporary full copy that a host
// makes of another form (Octave's diagonal matrices) would change nothing the caller
// holds.
inline void requireOwnStorage(const mxArray* const prhs[]) {
    if (const char* form = mextoolboxStorageForm(prhs[0]))
        inputs::reject(inputs::reason::classId, inputs::argument(0) + " is " + form +
                                                    ", which an in-place update cannot change; make it a full "
                                                    "array first: A = full(A).\n");
}

// Runs right after A's sizes are taken and before they are used as requirements, so a
// size narrowed to 32 bits never passes for the real one.
inline void requireAddressable(const mxArray* const prhs[]) { inputs::matrixShape(prhs, 0); }

// The counts and A, the steps every in-place module starts with: exactly two inputs and
// no output, then A's data block and its sizes from the validation. A must be real
// single and the host's own storage, checked before its data block is fetched, and
// its sizes must address it in 32 bits, checked before they are used as requirements
// for the second input.
inline float* checkedTarget(int nlhs, int nrhs, const mxArray** prhs, int* M, int* N) {
    druCheckArgNumber(nrhs, 2, nlhs, 0);
    requireRealSingle(prhs, 0);
    requireOwnStorage(prhs);
    float* A = druCheckArg(prhs, 0, M, N, -1);
    requireAddressable(prhs);
    return A;
}

// The second input, handed back by the validation. Its own size requirements (rows,
// then columns) are checked first, as the validation orders them, and a size that does
// not fit is reported before the host is asked for any data; only an input of the
// right size must then be real single, checked before its data block is fetched.
inline const float* secondInput(const mxArray** prhs, int rows, int cols) {
    const mxArray* input = prhs[1];
    const bool sizeFits = (rows == -1 || mxGetM(input) == static_cast<size_t>(rows)) &&
                          (cols == -1 || mxGetN(input) == static_cast<size_t>(cols));
    if (sizeFits) requireRealSingle(prhs, 1);
    return druCheckArg(prhs, 1, rows, cols, -1);
}

}  // namespace inplace
