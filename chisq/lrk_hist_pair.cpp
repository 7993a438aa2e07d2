// lrk_hist_pair(X, gamma, eta, r, s): low-rank factor of the mean of two chi-square
// kernels, one over features [0, s) and one over [s, d), by pivoted incomplete
// Cholesky, with the pivot order, the rank and the residual ratio.
#include "inputs.h"
#include "lowRankFactorEntry.h"
#include "mexhost.h"
#include "sampleInputs.h"

const inputs::Module inputs::thisModule = {"lrk_hist_pair", 4, {"X", "gamma", "eta", "r", "s"}};

void mexFunction(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[]) {
    const lowRankFactorEntry::Request request = lowRankFactorEntry::readRequest(nlhs, nrhs, prhs, 5);
    // Without samples X's rows may number more than an int holds; the split is checked
    // against them all the same.
    const int split = sampleColumns::readSplit(prhs, 4, mxGetM(prhs[0]), 0);
    lowRankFactorEntry::run(nlhs, plhs, request, {request.gamma, split});
}
