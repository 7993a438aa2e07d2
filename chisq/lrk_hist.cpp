// lrk_hist(X, gamma, eta, r): low-rank factor of the chi-square kernel matrix of the
// columns of X by pivoted incomplete Cholesky, with the pivot order, the rank and the
// residual ratio.
#include <cstddef>

#include "chiSquare.h"
#include "incompleteCholesky.h"
#include "inputs.h"
#include "mexhost.h"
#include "simd.h"

const inputs::Module inputs::thisModule = {"lrk_hist", 4, {"X", "gamma", "eta", "r"}};

namespace {

using incompleteCholesky::maxPivots;

// The entries hist_kernel gives for the same pairs: one distance over all features.
struct ChiSquareEntries {
    const double* X;
    int d;
    double gamma;
    simd::Level level;

    void fillRows(const double* grouped, const int* samples, int count, int lo, int hi, double* const* outs) const {
        const double* xs[maxPivots];
        for (int u = 0; u < count; ++u) xs[u] = X + static_cast<std::size_t>(samples[u]) * static_cast<std::size_t>(d);
        chiSquare::distances(level, {xs, count, grouped, d, 0, d, lo, hi, outs});
        for (int u = 0; u < count; ++u)
            for (int j = 0; j < hi - lo; ++j) outs[u][j] = chiSquareKernel(gamma, outs[u][j]);
    }
};

}  // namespace

void mexFunction(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[]) {
    const incompleteCholesky::Request request = incompleteCholesky::readRequest(nlhs, nrhs, prhs, 4);
    incompleteCholesky::run(nlhs, plhs, request,
                            ChiSquareEntries{request.X, request.d, request.gamma, simd::level()});
}
