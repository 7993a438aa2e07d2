// ipScalarPlus(A, c): A <- A + c(1) in A's own storage, in single precision.
#include "druCheck.h"
#include "inplaceChecks.h"

const inputs::Module inputs::thisModule = {"ipScalarPlus", 0, {"A", "c"}};

namespace {

// c is read from its block at every step: when it shares storage with A, every
// element after the first receives the already doubled first element.
void addScalar(float* A, int count, const float* c) {
    for (int k = 0; k < count; ++k) A[k] = A[k] + c[0];
}

}  // namespace

void mexFunction(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[]) {
    (void)plhs;
    int M, N;
    float* A = inplace::checkedTarget(nlhs, nrhs, prhs, &M, &N);
    const float* c = inplace::secondInput(prhs, -1, -1);
    const int count = M * N;
    if (count > 0) inputs::requireNonEmpty(prhs, 1);
    addScalar(A, count, c);
}
