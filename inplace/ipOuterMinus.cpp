// ipOuterMinus(A, x): A <- A - x*x' in A's own storage, in single precision.
#include "inplaceInputs.h"
#include "inplaceKernels.h"

const inputs::Module inputs::thisModule = {"ipOuterMinus", 0, {"A", "x"}};

void mexFunction(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[]) {
    (void)plhs;
    int M, N;
    float* A = inplace::checkedTarget(nlhs, nrhs, prhs, &M, &N);
    const float* x = inplace::secondInput(prhs, M, 1);
    // x holds exactly M values and the update reads max(M, N) of them.
    if (M > 0 && N > M)
        inputs::reject(inputs::reason::size,
                       inputs::argument(0) + " should have no more columns than rows.\n");
    inplace::updateOuterProduct<-1>(A, M, N, x);
}
