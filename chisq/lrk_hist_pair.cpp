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

const inputs::Module inputs::thisModule = {"lrk_hist_pair", 4, {"X", "gamma", "eta", "r", "s"}};

namespace {

// Each block kernel is the entry hist_kernel gives for the pair on that block's rows;
// the entry is their mean, the second block's kernel added to the first's. Where the
// processor allows, eight samples share each pass over a block; every entry has the
// same bits either way.
struct TwoBlockEntries {
    const double* X;
    int d;
    int split;
    double gamma;
    bool wide;

    const double* sample(int i) const {
        return X + static_cast<std::size_t>(i) * static_cast<std::size_t>(d);
    }

    double entry(double firstDistance, double secondDistance) const {
        const double first = chiSquareKernel(gamma, firstDistance);
        const double second = chiSquareKernel(gamma, secondDistance);
        return (second + first) * 0.5;
    }

    void fillColumn(int pivot, const int* samples, int count, double* out) const {
        const double* const x = sample(pivot);
        int i = 0;
#if CHI_SQUARE_WIDE_LANES
        for (; wide && i + 8 <= count; i += 8) {
            const double* others[8];
            for (int lane = 0; lane < 8; ++lane) others[lane] = sample(samples[i + lane]);
            double firstDistances[8], secondDistances[8];
            chiSquareDistances8(x, others, 0, split, firstDistances);
            chiSquareDistances8(x, others, split, d, secondDistances);
            for (int lane = 0; lane < 8; ++lane)
                out[i + lane] = entry(firstDistances[lane], secondDistances[lane]);
        }
#endif
        for (; i < count; ++i) {
            const double* const y = sample(samples[i]);
            out[i] = entry(chiSquareDistance(x, y, 0, split), chiSquareDistance(x, y, split, d));
        }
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
    incompleteCholesky::run(
        nlhs, plhs, request,
        TwoBlockEntries{request.X, request.d, split, request.gamma, chiSquareWideLanesAvailable()});
}
