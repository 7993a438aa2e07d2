// dotscale(A, B, C): C with every row scaled by the dot product of the same rows of
// A and B, in double.
#include "rowEntry.h"

// dotprobe is built from this source under its own name.
#ifndef DOTSCALE_MODULE_NAME
#define DOTSCALE_MODULE_NAME "dotscale"
#endif
const inputs::Module inputs::thisModule = {DOTSCALE_MODULE_NAME, 1, {"A", "B", "C"}};

void mexFunction(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[]) {
    rowwise::scaleRowsByDotsEntry<rowwise::Accepts::doubleOnly>(nlhs, plhs, nrhs, prhs);
}
