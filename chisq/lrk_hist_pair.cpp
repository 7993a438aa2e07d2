// lrk_hist_pair(X, gamma, eta, r, s): low-rank factor of the mean of two chi-square
// kernels, one over features [0, s) and one over [s, d), by pivoted incomplete
// Cholesky, with the pivot order, the rank and the residual ratio.
#include <cstddef>
#include <sstream>

#include "chiSquare.h"
#include "incompleteCholesky.h"
#include "inputs.h"
#include "mexhost.h"
#include "simd.h"

namespace {

// Each block kernel is the entry hist_kernel gives for the pair on that block's rows;
// the entry is their mean, the second block's kernel added to the first's.
struct TwoBlockEntries {
    const double* X;
    int d;
    int split;
    double gamma;
    simd::Level level;

    void fillRows(const double* grouped, int pivot, int lo, int hi, double* out) const {
        const double* const x = X + static_cast<std::size_t>(pivot) * static_cast<std::size_t>(d);
        double secondDistances[incompleteCholesky::rowBlock];
        double* const second = secondDistances;
        chiSquare::distances(level, {&x, 1, grouped, d, 0, split, lo, hi, &out});
        chiSquare::distances(level, {&x, 1, grouped, d, split, d, lo, hi, &second});
        for (int j = 0; j < hi - lo; ++j) {
            const double firstKernel = chiSquareKernel(gamma, out[j]);
            const double secondKernel = chiSquareKernel(gamma, second[j]);
            out[j] = (secondKernel + firstKernel) * 0.5;
        }
    }
};

// The split index, truncated toward zero, must leave both blocks inside a sample.
int readSplit(const mxArray* const prhs[], int d) {
    const double value = inputs::scalarParameter(prhs, 4);
    if (!(value > -1.0 && value < static_cast<double>(d) + 1.0)) {
        std::ostringstream text;
        text << inputs::argument(4) << " should be a split index from 0 to " << d << "." << std::endl;
        inputs::reject(text.str());
    }
    return static_cast<int>(value);
}

}  // namespace

void mexFunction(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[]) {
    const incompleteCholesky::Request request = incompleteCholesky::readRequest(nlhs, nrhs, prhs, 5);
    const int split = readSplit(prhs, request.d);
    incompleteCholesky::run(nlhs, plhs, request,
                            TwoBlockEntries{request.X, request.d, split, request.gamma, simd::level()});
}
