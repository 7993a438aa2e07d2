// interrupt_probe(SECONDS): a module for the interrupt test alone, never shipped. It
// creates a 128 MB output and a 16 MB scratch block, then rewrites the output in
// blocks for about SECONDS, asking the host between blocks whether to stop.
#include "mexhost.h"

#include <chrono>
#include <cstddef>

void mexFunction(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[]) {
    (void)nlhs;
    if (nrhs < 1) mexErrMsgIdAndTxt("mextoolbox:interrupt_probe:nargin", "SECONDS is needed.");
    const double seconds = mxGetPr(prhs[0])[0];
    const std::size_t count = std::size_t(4000) * 4000;
    plhs[0] = mxCreateUninitNumericMatrix(4000, 4000, mxDOUBLE_CLASS, mxREAL);
    double* out = mxGetPr(plhs[0]);
    double* scratch = static_cast<double*>(mxCalloc(count / 8, sizeof(double)));
    const auto start = std::chrono::steady_clock::now();
    for (int pass = 0;; ++pass) {
        for (std::size_t k = 0; k < count; ++k) out[k] = static_cast<double>(k + pass);
        scratch[pass % (count / 8)] = out[pass];
        pollInterrupt();
        if (std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() >= seconds) break;
    }
    mxFree(scratch);
}
