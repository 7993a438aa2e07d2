/*
 * Checks a call's argument counts, then each input's shape and class, and stops the call at the
 * first mismatch. Each failed test streams its text into a local message and passes it to fail,
 * which does not return, so later tests can rely on earlier ones. The count check belongs first,
 * because the per-argument checks index prhs without knowing its length.
 */
#include "druCheck.h"

#include "inputs.h"

#include <sstream>

namespace {

// Builds the message in a stream and hands it, with the calling module's identifier for
// `why`, to the error call, which does not return.
void fail(const char* why, const std::ostringstream& message) { inputs::reject(why, message.str()); }

}  // namespace

void druCheckArgNumber(int inputsReceived, int inputsRequired, int outputsRequested,
                       int outputsRequired) {
    // Inputs are tested before outputs, so a call wrong in both reports only its inputs.
    if (inputsRequired != -1 && inputsReceived != inputsRequired) {
        std::ostringstream message;
        message << inputsRequired << " input arguments required." << std::endl;
        fail(inputs::reason::nargin, message);
    }
    if (outputsRequired != -1 && outputsRequested != outputsRequired) {
        std::ostringstream message;
        message << outputsRequired << " output arguments required." << std::endl;
        fail(inputs::reason::nargout, message);
    }
}

float* druCheckArg(const mxArray** prhs, int position, int rows, int cols, int classCode) {
    const mxArray* input = prhs[position];
    // The host's counts are compared at their full width, so a huge count never
    // wraps into a match.
    if (rows != -1 && (rows < 0 || mxGetM(input) != static_cast<size_t>(rows))) {
        std::ostringstream message;
        // Positions count from 0 in code but from 1 in messages: position 0 is reported as
        // "argument number 1".
        message << "argument number " << position + 1 << " should have " << rows << " rows."
                << std::endl;
        fail(inputs::reason::size, message);
    }
    // A negative count other than -1 is refused before the cast, which would turn -2 into a huge
    // size_t.
    if (cols != -1 && (cols < 0 || mxGetN(input) != static_cast<size_t>(cols))) {
        std::ostringstream message;
        message << "argument number " << position + 1 << " should have " << cols << " columns."
                << std::endl;
        fail(inputs::reason::size, message);
    }
    if (classCode == 0 && !mxIsDouble(input)) {
        std::ostringstream message;
        message << "argument number " << position + 1 << " should be double." << std::endl;
        fail(inputs::reason::classId, message);
    }
    if (classCode == 1 && !mxIsInt32(input)) {
        std::ostringstream message;
        message << "argument number " << position + 1 << " should be integer." << std::endl;
        fail(inputs::reason::classId, message);
    }
    // Only the pointer type changes; no element is converted, so a double input still holds 8-byte
    // elements.
    return reinterpret_cast<float*>(mxGetPr(input));
}

float* druCheckArg(const mxArray** prhs, int position, int* rows, int* cols, int classCode) {
    *rows = static_cast<int>(mxGetM(prhs[position]));
    *cols = static_cast<int>(mxGetN(prhs[position]));
    // Two plain int arguments select the core overload, so this does not call itself.
    return druCheckArg(prhs, position, -1, -1, classCode);
}

float* druCheckArg(const mxArray** prhs, int position, int rows, int* cols, int classCode) {
    *cols = static_cast<int>(mxGetN(prhs[position]));
    return druCheckArg(prhs, position, rows, -1, classCode);
}

float* druCheckArg(const mxArray** prhs, int position, int* rows, int cols, int classCode) {
    *rows = static_cast<int>(mxGetM(prhs[position]));
    return druCheckArg(prhs, position, -1, cols, classCode);
}
