// dotscale_typed(A, B, C): C with every row scaled by the dot product of the same
// rows of A and B, computed in the precision of A (double or single; B and C alike).
#include "rowEntry.h"

const inputs::Module inputs::thisModule = {"dotscale_typed", 1, {"A", "B", "C"}};

void mexFunction(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[]) {
    rowwise::scaleRowsByDotsEntry<rowwise::Accepts::doubleOrSingle>(nlhs, plhs, nrhs, prhs);
}
