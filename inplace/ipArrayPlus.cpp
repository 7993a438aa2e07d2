// ipArrayPlus(A, B): A <- A + B in A's own storage, in single precision.
#include "inplaceInputs.h"
#include "inplaceKernels.h"

const inputs::Module inputs::thisModule = {"ipArrayPlus", 0, {"A", "B"}};

void mexFunction(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[]) {
    (void)plhs;
    int M, N;
    float* A = inplace::checkedTarget(nlhs, nrhs, prhs, &M, &N);
    const float* B = inplace::secondInput(prhs, M, N);
    inplace::addArray(A, M * N, B);
}
