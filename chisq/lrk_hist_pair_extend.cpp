// lrk_hist_pair_extend(Y, X, gamma, G, P, s): the rows, in the factor G of
// lrk_hist_pair(X, gamma, ..., s) with pivot order P, of the new samples in the
// columns of Y.
#include "inputs.h"
#include "lowRankExtension.h"
#include "mexhost.h"

const inputs::Module inputs::thisModule = {"lrk_hist_pair_extend", 1, {"Y", "X", "gamma", "G", "P", "s"}};

void mexFunction(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[]) {
    const lowRankExtension::Request request = lowRankExtension::readRequest(nlhs, nrhs, prhs, 6);
    const int split = lowRankExtension::readSplit(prhs, request.d);
    lowRankExtension::run(plhs, request, {request.gamma, split});
}
