// lrk_hist_extend(Y, X, gamma, G, P): the rows, in the factor G of lrk_hist(X, gamma,
// ...) with pivot order P, of the new samples in the columns of Y.
#include "inputs.h"
#include "lowRankExtensionEntry.h"
#include "mexhost.h"

const inputs::Module inputs::thisModule = {"lrk_hist_extend", 1, {"Y", "X", "gamma", "G", "P"}};

void mexFunction(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[]) {
    const lowRankExtensionEntry::Request request = lowRankExtensionEntry::readRequest(nlhs, nrhs, prhs, 5);
    lowRankExtensionEntry::run(plhs, request, {request.gamma, -1});
}
