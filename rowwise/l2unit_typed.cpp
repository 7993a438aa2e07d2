// l2unit_typed(X): X with every row scaled to unit Euclidean norm, computed in the
// precision of X (double or single).
#include "rowEntry.h"

const inputs::Module inputs::thisModule = {"l2unit_typed", 1, {"X"}};

void mexFunction(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[]) {
    rowwise::normaliseRowsEntry<rowwise::Accepts::doubleOrSingle>(nlhs, plhs, nrhs, prhs);
}
