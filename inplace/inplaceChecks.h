// Checks the in-place modules make beyond the validation: the validation checks no
// class for them and narrows sizes to 32 bits, yet the modules read and write the
// data blocks as 4-byte floats at 32-bit positions.
#pragma once

#include "inputs.h"

namespace inplace {

// Runs before the validation asks the host for the input's data block: some hosts
// cannot hand out a data block for every class (Octave aborts on a function handle).
inline void requireRealSingle(const mxArray* const prhs[], int position) {
    inputs::requireRealDenseSingle(prhs, position);
}

// Runs right after A's sizes are taken and before they are used as requirements, so a
// size narrowed to 32 bits never passes for the real one.
inline void requireAddressable(const mxArray* const prhs[]) { inputs::matrixShape(prhs, 0); }

}  // namespace inplace
