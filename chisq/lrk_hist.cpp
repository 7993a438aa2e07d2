// lrk_hist(X, gamma, eta, r): low-rank factor of the chi-square kernel matrix of the
// columns of X by pivoted incomplete Cholesky, with the pivot order, the rank and the
// residual ratio.
#include <cstddef>

#include "chiSquare.h"
#include "incompleteCholesky.h"
#include "inputs.h"
#include "mexhost.h"

const inputs::Module inputs::thisModule = {"lrk_hist", 4, {"X", "gamma", "eta", "r"}};

namespace {

// The entries hist_kernel gives for the same pairs: one distance over all features.
// Where the processor allows, eight samples share each pass over the pivot's features;
// every entry has the same bits either way.
struct ChiSquareEntries {
    const double* X;
    int d;
    double gamma;
    bool wide;

    const double* sample(int i) const {
        return X + static_cast<std::size_t>(i) * static_cast<std::size_t>(d);
    }

    void fillColumn(int pivot, const int* samples, int count, double* out) const {
        const double* const x = sample(pivot);
        int i = 0;
#if CHI_SQUARE_WIDE_LANES
        for (; wide && i + 8 <= count; i += 8) {
            const double* others[8];
            for (int lane = 0; lane < 8; ++lane) others[lane] = sample(samples[i + lane]);
            double distances[8];
            chiSquareDistances8(x, others, 0, d, distances);
            for (int lane = 0; lane < 8; ++lane) out[i + lane] = chiSquareKernel(gamma, distances[lane]);
        }
#endif
        for (; i < count; ++i)
            out[i] = chiSquareKernel(gamma, chiSquareDistance(x, sample(samples[i]), 0, d));
    }
};

}  // namespace

void mexFunction(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[]) {
    const incompleteCholesky::Request request = incompleteCholesky::readRequest(nlhs, nrhs, prhs, 4);
    incompleteCholesky::run(
        nlhs, plhs, request,
        ChiSquareEntries{request.X, request.d, request.gamma, chiSquareWideLanesAvailable()});
}
