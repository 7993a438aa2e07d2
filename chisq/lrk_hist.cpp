// lrk_hist(X, gamma, eta, r): low-rank factor of the chi-square kernel matrix of the
// columns of X by pivoted incomplete Cholesky, with the pivot order, the rank and the
// residual ratio. Its entries are those hist_kernel gives for the same pairs.
#include "inputs.h"
#include "lowRankFactorEntry.h"
#include "mexhost.h"

const inputs::Module inputs::thisModule = {"lrk_hist", 4, {"X", "gamma", "eta", "r"}};

void mexFunction(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[]) {
    const lowRankFactorEntry::Request request = lowRankFactorEntry::readRequest(nlhs, nrhs, prhs, 4);
    lowRankFactorEntry::run(nlhs, plhs, request, {request.gamma, -1});
}
