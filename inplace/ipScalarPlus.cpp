// ipScalarPlus(A, c): A <- A + c(1) in A's own storage, in single precision.
#include "inplaceInputs.h"
#include "inplaceKernels.h"

const inputs::Module inputs::thisModule = {"ipScalarPlus", 0, {"A", "c"}};

void mexFunction(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[]) {
    (void)plhs;
    int M, N;
    float* A = inplace::checkedTarget(nlhs, nrhs, prhs, &M, &N);
    const float* c = inplace::secondInput(prhs, -1, -1);
    const int count = M * N;
    if (count > 0) inputs::requireNonEmpty(prhs, 1);
    inplace::addScalar(A, count, c);
}
