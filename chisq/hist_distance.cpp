// hist_distance(X): the n x n chi-square distance matrix of the columns of X.
// hist_distance(X, Y): the n x m distance matrix between the columns of X and Y.
// The distances are hist_kernel's, from the same code, before they become kernel entries.
#include "hostWork.h"
#include "inputs.h"
#include "mexhost.h"
#include "pairDistances.h"
#include "pairEntry.h"
#include "sampleInputs.h"

const inputs::Module inputs::thisModule = {"hist_distance", 1, {"X", "Y"}};

void mexFunction(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[]) {
    const sampleColumns::SamplePair pair = sampleColumns::readSamplePair(nlhs, nrhs, prhs, 1, [] {});
    const pairEntry::Output out = pairEntry::createOutput(plhs, pair);
    pairDistances::distanceMatrix(out.level, pair.X, pair.Y, pair.cross, out.matrix, out.work, out.threads);
}
