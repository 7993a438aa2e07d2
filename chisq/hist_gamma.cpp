// hist_gamma(X): 1 / the mean chi-square distance over the pairs of distinct columns
// of X (of 2000 evenly spaced columns when X has more), a kernel parameter taken from
// the data. The distances are hist_kernel's, from the same code.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <sstream>

#include "callMemory.h"
#include "histogramValues.h"
#include "hostWork.h"
#include "inputs.h"
#include "mexhost.h"
#include "pairDistances.h"
#include "sampleInputs.h"
#include "simd.h"

const inputs::Module inputs::thisModule = {"hist_gamma", 1, {"X"}};

namespace {

using sampleColumns::Columns;

// Columns taken at most: enough for a steady mean, and few enough that the time is
// that of a 2000 x 2000 kernel whatever n.
constexpr int mostColumns = 2000;

// Column t of `count` evenly spaced ones among n (count < n): floor(t (n-1) / (count-1)),
// from the first column to the last, each once.
int spacedColumn(int t, int count, int n) {
    return static_cast<int>(static_cast<std::int64_t>(t) * (n - 1) / (count - 1));
}

}  // namespace

void mexFunction(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[]) {
    inputs::requireCounts(nlhs, nrhs, 1);
    const Columns X = sampleColumns::readColumns(prhs, 0, false);
    const int n = X.n;
    if (n < 2) {
        std::ostringstream text;
        text << inputs::argument(0) << " has " << n << (n == 1 ? " column" : " columns")
             << "; a mean distance needs at least 2." << std::endl;
        inputs::reject(inputs::reason::size, text.str());
    }
    const int s = std::min(n, mostColumns);
    // Past 2000 columns, the evenly spaced ones are copied out (at most X's own size).
    int* const taken = static_cast<int*>(mxCalloc(s, sizeof(int)));
    for (int t = 0; t < s; ++t) taken[t] = s < n ? spacedColumn(t, s, n) : t;
    // The values of the columns used (every column up to 2000): a gamma from samples
    // that are not histograms would be a plausible number that means nothing. The
    // check reads what the distances read, so it costs a small share of their time.
    for (int t = 0; t < s; ++t) {
        const int j = taken[t];
        histogramValues::BadValue bad =
            X.sparse ? histogramValues::firstBadSparse(X.values, X.rows, X.starts + j, 1)
                     : histogramValues::firstBadFull(X.column(j), static_cast<std::size_t>(X.d), 1);
        if (bad.found) {
            bad.sample = static_cast<std::size_t>(j);
            inputs::reject(inputs::reason::value, histogramValues::message(inputs::argument(0), bad));
        }
    }
    const std::size_t copyBytes = s < n ? sampleColumns::takenBytes(X, taken, s) : 0;
    // The distances read the columns taken: their stored values decide the features
    // the distance code goes over.
    const std::size_t stored = s < n && X.sparse ? sampleColumns::storedFor(X, taken, s) : X.held();
    const int features = pairDistances::workingFeatures(X, X, stored);
    const unsigned threads = pairDistances::threadsFor(s, s, features);
    const std::uint64_t scratch = callMemory::plus(
        pairDistances::scratchBytes(X, X, stored, threads),
        callMemory::arrayBytes(pairDistances::sumScratchDoubles(s, features, threads), 1, sizeof(double)));
    callMemory::requireRoom(sizeof(double), callMemory::plus(copyBytes, scratch));
    void* const copyBlock = s < n ? mxCalloc(std::max<std::size_t>(copyBytes, 1), 1) : nullptr;
    const Columns samples = s < n ? sampleColumns::copyTaken(X, taken, s, copyBlock) : X;
    mxFree(taken);
    const double total = pairDistances::sumOfDistances(simd::level(), samples, hostWork(), threads);
    mxFree(copyBlock);
    const double pairs = static_cast<double>(s) * (s - 1) / 2;
    plhs[0] = mxCreateDoubleMatrix_700(1, 1, mxREAL);
    mxGetPr(plhs[0])[0] = 1.0 / (total / pairs);
}
