// ipArrayPlus(A, B): A <- A + B in A's own storage, in single precision.
#include "druCheck.h"
#include "inplaceChecks.h"

const inputs::Module inputs::thisModule = {"ipArrayPlus", 0, {"A", "B"}};

namespace {

// B is read from its block at every step: ipArrayPlus(A, A) doubles A.
void addArray(float* A, int count, const float* B) {
    for (int k = 0; k < count; ++k) A[k] = A[k] + B[k];
}

}  // namespace

void mexFunction(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[]) {
    (void)plhs;
    int M, N;
    float* A = inplace::checkedTarget(nlhs, nrhs, prhs, &M, &N);
    const float* B = inplace::secondInput(prhs, M, N);
    addArray(A, M * N, B);
}
