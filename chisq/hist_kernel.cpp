// hist_kernel(X, gamma): the n x n chi-square kernel matrix of the columns of X.
// hist_kernel(X, gamma, Y): the n x m kernel matrix between the columns of X and Y.
#include "hostWork.h"
#include "inputs.h"
#include "mexhost.h"
#include "pairDistances.h"
#include "pairEntry.h"
#include "sampleInputs.h"

const inputs::Module inputs::thisModule = {"hist_kernel", 1, {"X", "gamma", "Y"}};

void mexFunction(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[]) {
    double gamma = 0.0;
    const sampleColumns::SamplePair pair =
        sampleColumns::readSamplePair(nlhs, nrhs, prhs, 2, [&] { gamma = inputs::scalarParameter(prhs, 1); });
    const pairEntry::Output out = pairEntry::createOutput(plhs, pair);
    // An empty result has nothing to compute: neither input is read.
    pairDistances::kernelMatrix(out.level, pair.X, pair.Y, pair.cross, gamma, out.matrix, out.work,
                                out.threads);
}
