// lrk_hist_pair(X, gamma, eta, r, s): low-rank factor of the mean of two chi-square
// kernels, one over features [0, s) and one over [s, d), by pivoted incomplete
// Cholesky, with the pivot order, the rank and the residual ratio.
#include <climits>
#include <cstddef>
#include <cstdint>
#include <sstream>

#include "chiSquare.h"
#include "incompleteCholesky.h"
#include "inputs.h"
#include "mexhost.h"
#include "sampleColumns.h"
#include "simd.h"

const inputs::Module inputs::thisModule = {"lrk_hist_pair", 4, {"X", "gamma", "eta", "r", "s"}};

namespace {

using incompleteCholesky::maxPivots;

// Each block kernel is the entry hist_kernel gives for the pair on that block's rows;
// the entry is their mean, the second block's kernel added to the first's.
struct TwoBlockEntries {
    const sampleColumns::Columns& X;
    int split;
    double gamma;
    simd::Level level;

    static double mean(double gamma, double firstDistance, double secondDistance) {
        const double firstKernel = chiSquareKernel(gamma, firstDistance);
        const double secondKernel = chiSquareKernel(gamma, secondDistance);
        return (secondKernel + firstKernel) * 0.5;
    }

    void fillRows(const incompleteCholesky::Scratch& scratch, const int* samples, int count, int lo, int hi,
                  double* const* outs) const {
        if (!scratch.grouped) {
            for (int u = 0; u < count; ++u)
                for (int j = lo; j < hi; ++j) {
                    double first, second;
                    incompleteCholesky::sparseDistances(scratch, *scratch.inPlace, samples[u], scratch.order[j], split,
                                                        first, second);
                    outs[u][j - lo] = mean(gamma, first, second);
                }
            return;
        }
        const double* xs[maxPivots];
        incompleteCholesky::pivotColumns(scratch, X, samples, count, xs);
        double secondDistances[maxPivots][incompleteCholesky::rowBlock];
        double* const seconds[maxPivots] = {secondDistances[0], secondDistances[1]};
        chiSquare::distances(level, {xs, count, scratch.grouped, X.d, 0, split, lo, hi, outs});
        chiSquare::distances(level, {xs, count, scratch.grouped, X.d, split, X.d, lo, hi, seconds});
        incompleteCholesky::clearPivots(scratch, X, samples, count);
        for (int u = 0; u < count; ++u)
            for (int j = 0; j < hi - lo; ++j) outs[u][j] = mean(gamma, outs[u][j], seconds[u][j]);
    }
};

// The split index, truncated toward zero, must leave both blocks inside a sample of
// X's `d` rows. Without samples X's rows may number more than an int holds, and the
// split is never used: it is then capped there.
int readSplit(const mxArray* const prhs[], std::uint64_t d) {
    const double value = inputs::scalarParameter(prhs, 4);
    if (!(value > -1.0 && value < static_cast<double>(d) + 1.0)) {
        std::ostringstream text;
        text << inputs::argument(4) << " should be a split index from 0 to " << d << "." << std::endl;
        inputs::reject(inputs::reason::value, text.str());
    }
    return value < static_cast<double>(INT_MAX) ? static_cast<int>(value) : INT_MAX;
}

}  // namespace

void mexFunction(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[]) {
    const incompleteCholesky::Request request = incompleteCholesky::readRequest(nlhs, nrhs, prhs, 5);
    const int split = readSplit(prhs, mxGetM(prhs[0]));
    incompleteCholesky::run(nlhs, plhs, request,
                            TwoBlockEntries{request.X, split, request.gamma, simd::level()});
}
