// lrk_hist_pair_extend(Y, X, gamma, G, P, s): the rows, in the factor G of
// lrk_hist_pair(X, gamma, ..., s) with pivot order P, of the new samples in the
// columns of Y.
#include "inputs.h"
#include "lowRankExtensionEntry.h"
#include "mexhost.h"
#include "sampleInputs.h"

const inputs::Module inputs::thisModule = {"lrk_hist_pair_extend", 1, {"Y", "X", "gamma", "G", "P", "s"}};

void mexFunction(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[]) {
    const lowRankExtensionEntry::Request request = lowRankExtensionEntry::readRequest(nlhs, nrhs, prhs, 6);
    const int split = sampleColumns::readSplit(prhs, 5, static_cast<std::uint64_t>(request.d), 1);
    lowRankExtensionEntry::run(plhs, request, {request.gamma, split});
}
