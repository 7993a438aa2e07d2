// lrk_hist(X, gamma, eta, r): low-rank factor of the chi-square kernel matrix of the
// columns of X by pivoted incomplete Cholesky, with the pivot order, the rank and the
// residual ratio.
#include <cstddef>

#include "chiSquare.h"
#include "incompleteCholesky.h"
#include "inputs.h"
#include "mexhost.h"
#include "sampleColumns.h"
#include "simd.h"

const inputs::Module inputs::thisModule = {"lrk_hist", 4, {"X", "gamma", "eta", "r"}};

namespace {

using incompleteCholesky::maxPivots;

// The entries hist_kernel gives for the same pairs: one distance over all features.
struct ChiSquareEntries {
    const sampleColumns::Columns& X;
    double gamma;
    simd::Level level;

    void fillRows(const incompleteCholesky::Scratch& scratch, const int* samples, int count, int lo, int hi,
                  double* const* outs) const {
        if (!scratch.grouped) {
            double unused;
            for (int u = 0; u < count; ++u)
                for (int j = lo; j < hi; ++j) {
                    incompleteCholesky::sparseDistances(scratch, *scratch.inPlace, samples[u], scratch.order[j], X.d,
                                                        outs[u][j - lo], unused);
                    outs[u][j - lo] = chiSquareKernel(gamma, outs[u][j - lo]);
                }
            return;
        }
        const double* xs[maxPivots];
        incompleteCholesky::pivotColumns(scratch, X, samples, count, xs);
        chiSquare::distances(level, {xs, count, scratch.grouped, X.d, 0, X.d, lo, hi, outs});
        incompleteCholesky::clearPivots(scratch, X, samples, count);
        for (int u = 0; u < count; ++u)
            for (int j = 0; j < hi - lo; ++j) outs[u][j] = chiSquareKernel(gamma, outs[u][j]);
    }
};

}  // namespace

void mexFunction(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[]) {
    const incompleteCholesky::Request request = incompleteCholesky::readRequest(nlhs, nrhs, prhs, 4);
    incompleteCholesky::run(nlhs, plhs, request,
                            ChiSquareEntries{request.X, request.gamma, simd::level()});
}
