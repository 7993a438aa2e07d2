// ipOuterMinus(A, x): A <- A - x*x' in A's own storage, in single precision.
#include "druCheck.h"
#include "inplaceChecks.h"

const inputs::Module inputs::thisModule = {"ipOuterMinus", 0, {"A", "x"}};

namespace {

// Column by column; x is read from its block at every step, so an x that shares
// storage with A sees the elements already updated.
void subtractOuterProduct(float* A, int M, int N, const float* x) {
    if (M == 0) return;  // however many columns: nothing to update
    for (int i = 0; i < N; ++i) {
        for (int j = 0; j < M; ++j) {
            const float product = x[i] * x[j];
            A[j + i * M] = A[j + i * M] - product;
        }
    }
}

}  // namespace

void mexFunction(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[]) {
    (void)plhs;
    int M, N;
    float* A = inplace::checkedTarget(nlhs, nrhs, prhs, &M, &N);
    const float* x = inplace::secondInput(prhs, M, 1);
    // x holds exactly M values and the update reads max(M, N) of them.
    if (M > 0 && N > M)
        inputs::reject(inputs::reason::size, inputs::argument(0) + " should have no more columns than rows.\n");
    subtractOuterProduct(A, M, N, x);
}
