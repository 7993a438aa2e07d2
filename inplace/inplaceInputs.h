// Input checks of the in-place modules, run before anything is written.
//
// The modules read and write A's data block as 4-byte floats at 32-bit positions, so A
// must be real single, the host's own storage and addressable in 32 bits; the second
// input must be real single and of the size the module reads. Each failure goes
// through the host's error call with the identifier "mextoolbox:NAME:REASON" (NAME
// from the module's inputs::thisModule; REASON nargin, nargout, size or class).
#pragma once

#include <cstddef>
#include <sstream>

#include "inputs.h"
#include "mexhost.h"

namespace inplace {

// Exactly two inputs, then no output.
inline void requireTwoInputsNoOutput(int nlhs, int nrhs) {
    if (nrhs != 2) inputs::reject(inputs::reason::nargin, "2 input arguments required.\n");
    if (nlhs != 0) inputs::reject(inputs::reason::nargout, "0 output arguments required.\n");
}

// The rows, then the columns, of input `position`; a required count of -1 waives that
// requirement. The host's counts are compared at their full width, so a huge count
// never wraps into a match.
inline void requireSize(const mxArray* const prhs[], int position, int rows, int cols) {
    const mxArray* input = prhs[position];
    const char* what = nullptr;
    int required = 0;
    if (rows != -1 && (rows < 0 || mxGetM(input) != static_cast<std::size_t>(rows))) {
        what = " rows.";
        required = rows;
    } else if (cols != -1 && (cols < 0 || mxGetN(input) != static_cast<std::size_t>(cols))) {
        what = " columns.";
        required = cols;
    }
    if (what) {
        std::ostringstream message;
        message << "argument number " << position + 1 << " should have " << required << what << std::endl;
        inputs::reject(inputs::reason::size, message.str());
    }
}

// A must be the host's own storage: an update of the temporary full copy that a host
// makes of another form (Octave's diagonal matrices) would change nothing the caller
// holds. Only the native Octave build can tell: Octave's MEX interface hands the
// module that full copy, which looks like any other array.
inline void requireOwnStorage(const mxArray* const prhs[]) {
    if (const char* form = mextoolboxStorageForm(prhs[0]))
        inputs::reject(inputs::reason::classId,
                       inputs::argument(0) + " is " + form +
                           ", which an in-place update cannot change; make it a full "
                           "array first: A = full(A).\n");
}

// The counts and A, the steps every in-place module starts with. A must be real single
// (checked before its data block is fetched: some hosts cannot hand out a data block
// for every class, and Octave aborts on a function handle) and the host's own
// storage; its sizes must address it in 32 bits, checked before they are used as
// requirements for the second input, so a size narrowed to 32 bits never passes for
// the real one.
inline float* checkedTarget(int nlhs, int nrhs, const mxArray* const prhs[], int* M, int* N) {
    requireTwoInputsNoOutput(nlhs, nrhs);
    inputs::requireRealDenseSingle(prhs, 0);
    requireOwnStorage(prhs);
    *M = static_cast<int>(mxGetM(prhs[0]));
    *N = static_cast<int>(mxGetN(prhs[0]));  // trailing dimensions count as columns
    float* A = reinterpret_cast<float*>(mxGetPr(prhs[0]));
    inputs::matrixShape(prhs, 0);
    return A;
}

// The second input, of `rows` x `cols` (-1 waives either). Its sizes are checked first,
// rows then columns, so a size that does not fit is reported before the host is asked
// for any data; then it must be real single, checked before its data block is fetched.
inline const float* secondInput(const mxArray* const prhs[], int rows, int cols) {
    requireSize(prhs, 1, rows, cols);
    inputs::requireRealDenseSingle(prhs, 1);
    return reinterpret_cast<const float*>(mxGetPr(prhs[1]));
}

}  // namespace inplace
