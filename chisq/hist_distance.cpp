// hist_distance(X): the n x n chi-square distance matrix of the columns of X.
// hist_distance(X, Y): the n x m distance matrix between the columns of X and Y.
// The distances are hist_kernel's, from the same code, before they become kernel entries.
#include <cstddef>

#include "callMemory.h"
#include "hugePages.h"
#include "inputs.h"
#include "mexhost.h"
#include "pairDistances.h"
#include "sampleColumns.h"
#include "simd.h"

const inputs::Module inputs::thisModule = {"hist_distance", 1, {"X", "Y"}};

void mexFunction(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[]) {
    inputs::requireCounts(nlhs, nrhs, 1);
    const bool cross = nrhs >= 2;
    const std::size_t most = pairDistances::maxSquareSamples;
    if (mxIsDouble(prhs[0]) && !mxIsComplex(prhs[0]) && !cross && mxGetN(prhs[0]) > most)
        inputs::reject(inputs::reason::size, inputs::tooManyMessage(0, mxGetN(prhs[0]), "columns", most));
    // Against Y, X's rows count even when it has no columns: they must match Y's.
    const sampleColumns::Columns X = sampleColumns::readColumns(prhs, 0, !cross);
    const sampleColumns::Columns Y = cross ? sampleColumns::readOtherColumns(prhs, 1, X) : X;
    const int n = X.n, m = Y.n;

    const simd::Level level = simd::level();
    callMemory::requireRoom(callMemory::arrayBytes(n, m, sizeof(double)),
                            callMemory::arrayBytes(pairDistances::scratchDoubles(X, Y), 1, sizeof(double)));
    plhs[0] = mxCreateUninitNumericMatrix(n, m, mxDOUBLE_CLASS, mxREAL);
    double* D = mxGetPr(plhs[0]);
    hugepages::adviseHugePages(D, static_cast<std::size_t>(n) * m * sizeof(double));
    // Every entry is written: all of them against Y; for X alone the distances below
    // the diagonal, then the zero diagonal (a sample's distance to itself is never
    // computed) and the mirror image.
    auto sink = pairDistances::matrixSink(D, n, [](double* const*, int, int) {});
    pairDistances::fill({level, X, Y, !cross}, sink);
    if (!cross) {
        for (int i = 0; i < n; ++i) D[i + pairDistances::columnStart(n, i)] = 0.0;
        pairDistances::mirrorLowerTriangle(D, n);
    }
}
