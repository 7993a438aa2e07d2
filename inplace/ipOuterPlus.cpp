// ipOuterPlus(A, x): A <- A + x*x' in A's own storage, in single precision.
#include <algorithm>
#include <sstream>

#include "inplaceInputs.h"
#include "inplaceKernels.h"

const inputs::Module inputs::thisModule = {"ipOuterPlus", 0, {"A", "x"}};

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
    inplace::updateOuterProduct<+1>(A, M, N, x);
}
