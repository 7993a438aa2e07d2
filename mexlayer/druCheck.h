// Argument validation for the in-place modules: counts, sizes and classes of the
// inputs, each failure reported through the host's error call with a fixed message and
// the identifier "mextoolbox:NAME:REASON" (NAME from the module's inputs::thisModule;
// REASON nargin, nargout, size or class).
//
// A required count of -1 waives that requirement. Class code 0 requires double, 1
// requires int32, anything else checks no class. Every druCheckArg hands back the
// input's data block as single-precision values.
#pragma once

#include "mexhost.h"

void druCheckArgNumber(int inputsReceived, int inputsRequired, int outputsRequested,
                       int outputsRequired);

// The core: checks rows, then columns, then class.
float* druCheckArg(const mxArray** prhs, int position, int rows, int cols, int classCode);
// Hands back both dimensions, then checks the class.
float* druCheckArg(const mxArray** prhs, int position, int* rows, int* cols, int classCode);
// Checks the rows, hands back the columns.
float* druCheckArg(const mxArray** prhs, int position, int rows, int* cols, int classCode);
// Hands back the rows, checks the columns.
float* druCheckArg(const mxArray** prhs, int position, int* rows, int cols, int classCode);
