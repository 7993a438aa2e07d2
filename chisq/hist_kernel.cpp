// hist_kernel(X, gamma): the n x n chi-square kernel matrix of the columns of X.
// hist_kernel(X, gamma, Y): the n x m kernel matrix between the columns of X and Y.
#include <algorithm>
#include <cstddef>
#include <cstring>

#include "callMemory.h"
#include "chiSquare.h"
#include "hugePages.h"
#include "inputs.h"
#include "mexhost.h"
#include "pairDistances.h"
#include "sampleColumns.h"
#include "simd.h"

const inputs::Module inputs::thisModule = {"hist_kernel", 1, {"X", "gamma", "Y"}};

namespace {

using sampleColumns::Columns;
using pairDistances::columnStart;

// Whether X and Y hold the same values, bit for bit, as full matrices.
bool sameValues(const Columns& X, const Columns& Y) {
    if (X.n != Y.n || X.d != Y.d) return false;
    if (!X.sparse && !Y.sparse) {
        const std::size_t count = columnStart(X.d, X.n);
        return count == 0 || std::memcmp(X.full, Y.full, count * sizeof(double)) == 0;
    }
    if (X.sparse && Y.sparse && X.held() == Y.held() &&
        std::equal(X.starts, X.starts + X.n + 1, Y.starts) && std::equal(X.rows, X.rows + X.held(), Y.rows) &&
        (X.held() == 0 || std::memcmp(X.values, Y.values, X.held() * sizeof(double)) == 0))
        return true;
    // Column by column, full: the same values may be stored differently (a stored zero).
    auto* both = static_cast<double*>(mxCalloc(2 * static_cast<std::size_t>(std::max(X.d, 1)), sizeof(double)));
    double* x = both;
    double* y = both + X.d;
    bool same = true;
    for (int j = 0; j < X.n && same; ++j) {
        const double* xj = X.sparse ? (X.scatter(j, x), x) : X.column(j);
        const double* yj = Y.sparse ? (Y.scatter(j, y), y) : Y.column(j);
        same = X.d == 0 || std::memcmp(xj, yj, static_cast<std::size_t>(X.d) * sizeof(double)) == 0;
        if (X.sparse) X.clear(j, x);
        if (Y.sparse) Y.clear(j, y);
    }
    mxFree(both);
    return same;
}

}  // namespace

void mexFunction(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[]) {
    inputs::requireCounts(nlhs, nrhs, 2);
    const bool cross = nrhs >= 3;
    const std::size_t most = pairDistances::maxSquareSamples;
    if (mxIsDouble(prhs[0]) && !mxIsComplex(prhs[0]) && !cross && mxGetN(prhs[0]) > most)
        inputs::reject(inputs::reason::size, inputs::tooManyMessage(0, mxGetN(prhs[0]), "columns", most));
    // Against Y, X's rows count even when it has no columns: they must match Y's.
    const Columns X = sampleColumns::readColumns(prhs, 0, !cross);
    const double gamma = inputs::scalarParameter(prhs, 1);
    const Columns Y = cross ? sampleColumns::readOtherColumns(prhs, 2, X) : X;
    const int n = X.n, m = Y.n;

    const simd::Level level = simd::level();
    callMemory::requireRoom(callMemory::arrayBytes(n, m, sizeof(double)),
                            callMemory::arrayBytes(pairDistances::scratchDoubles(X, Y), 1, sizeof(double)));
    plhs[0] = mxCreateUninitNumericMatrix(n, m, mxDOUBLE_CLASS, mxREAL);
    double* K = mxGetPr(plhs[0]);
    hugepages::adviseHugePages(K, static_cast<std::size_t>(n) * m * sizeof(double));
    // An empty result has nothing to compute: neither input is read.
    if (n == 0 || m == 0) return;
    // Y holding exactly the values of X is the kernel matrix of one set: its diagonal
    // is 1, as in the two-input form, even for samples with NaN or infinite features.
    const bool symmetric = !cross || sameValues(X, Y);
    // Every entry is written: the distances below the diagonal (or all of them) turned
    // into kernel entries, then the unit diagonal and the mirror image.
    auto sink = pairDistances::matrixSink(K, n, [gamma](double* const* outs, int count, int rows) {
        for (int u = 0; u < count; ++u)
            for (int j = 0; j < rows; ++j) outs[u][j] = chiSquareKernel(gamma, outs[u][j]);
    });
    pairDistances::fill({level, X, symmetric ? X : Y, symmetric}, sink);
    if (symmetric) {
        for (int i = 0; i < n; ++i) K[i + columnStart(n, i)] = 1.0;
        pairDistances::mirrorLowerTriangle(K, n);
    }
}
