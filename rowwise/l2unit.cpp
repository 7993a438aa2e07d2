// l2unit(X): X with every row scaled to unit Euclidean norm, in double.
#include "rowEntry.h"

const inputs::Module inputs::thisModule = {"l2unit", 1, {"X"}};

void mexFunction(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[]) {
    rowwise::normaliseRowsEntry<rowwise::Accepts::doubleOnly>(nlhs, plhs, nrhs, prhs);
}
