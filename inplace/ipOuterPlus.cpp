// ipOuterPlus(A, x): A <- A + x*x' in A's own storage, in single precision.
#include "druCheck.h"
#include "inplaceChecks.h"

#include <algorithm>
#include <sstream>

const inputs::Module inputs::thisModule = {"ipOuterPlus", 0, {"A", "x"}};

namespace {

// Column by column; x is read from its block at every step, so an x that shares
// storage with A sees the elements already updated.
void addOuterProduct(float* A, int M, int N, const float* x) {
    if (M == 0) return;  // however many columns: nothing to update
    for (int i = 0; i < N; ++i) {
        for (int j = 0; j < M; ++j) {
            const float product = x[i] * x[j];
            A[j + i * M] = A[j + i * M] + product;
        }
    }
}

}  // namespace

void mexFunction(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[]) {
    (void)plhs;
    int M, N;
    float* A = inplace::checkedTarget(nlhs, nrhs, prhs, &M, &N);
    const float* x = inplace::secondInput(prhs, -1, -1);
    // The update reads x(0) to x(max(M, N) - 1); an empty A reads nothing.
    const int needed = std::max(M, N);
    if (M > 0 && N > 0 && mxGetNumberOfElements(prhs[1]) < static_cast<size_t>(needed)) {
        std::ostringstream message;
        message << inputs::argument(1) << " should have at least " << needed << " elements." << std::endl;
        inputs::reject(inputs::reason::size, message.str());
    }
    addOuterProduct(A, M, N, x);
}
