// What lrk_hist and lrk_hist_pair do alike around their factorisation: reading the
// first four inputs, the memory check, the outputs in the slots the host provides (G,
// the pivot order, the rank and the residual ratio) and the call of the core.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <sstream>

#include "callMemory.h"
#include "hostWork.h"
#include "hugePages.h"
#include "incompleteCholesky.h"
#include "inputs.h"
#include "kernelEntries.h"
#include "mexhost.h"
#include "sampleInputs.h"
#include "simd.h"

namespace lowRankFactorEntry {

// What both modules read from their first four inputs.
struct Request {
    sampleColumns::Columns X;  // full or sparse
    int d;                     // features per sample; 0 when there are no samples
    int n;                     // samples
    double gamma;
    double tolerance;
    int maxRank;                // truncated toward zero; no step is taken for maxRank <= 0
    int factorColumns;          // maxRank, or 0 when it is negative
    bool randomPivots = false;  // 'random' after the numeric inputs: pivots drawn by residual
    std::uint64_t seed = 0;     // the draws' seed
};

// The pivot rule after the numeric inputs: 'greedy' (the default) or 'random' and a
// seed, a whole number from 0 to 2^53 - 1 (0 when not given). Any other text there is
// refused, so that a misspelt rule does not run greedy in silence; an input there that
// is not text is ignored, as extra inputs always were.
inline void readPivotRule(int nrhs, const mxArray* const prhs[], int at, Request& request) {
    if (nrhs <= at || mxGetClassID(prhs[at]) != mxCHAR_CLASS || inputs::isText(prhs[at], "greedy")) return;
    if (!inputs::isText(prhs[at], "random"))
        inputs::reject(inputs::reason::value, "The pivot rule after " + inputs::argument(at - 1) +
                                                  " should be 'greedy' or 'random'.\n");
    request.randomPivots = true;
    if (nrhs <= at + 1) return;
    if (mxGetPr(prhs[at + 1]) == nullptr && mxGetNumberOfElements(prhs[at + 1]) != 0)
        inputs::reject(inputs::reason::classId, "The seed should be a real dense double scalar.\n");
    const double seed = inputs::scalarParameter(prhs, at + 1);
    if (mxGetNumberOfElements(prhs[at + 1]) != 1 || !(seed >= 0 && seed < 9007199254740992.0) ||
        seed != static_cast<double>(static_cast<std::uint64_t>(seed)))
        inputs::reject(inputs::reason::value, "The seed should be one whole number from 0 to 2^53 - 1.\n");
    request.seed = static_cast<std::uint64_t>(seed);
}

// Checks the call and its first four inputs, in the order they are read, before
// anything is allocated or created. `inputCount` is how many inputs the module reads.
inline Request readRequest(int nlhs, int nrhs, const mxArray* const prhs[], int inputCount) {
    inputs::requireCounts(nlhs, nrhs, inputCount);
    Request request;
    request.X = sampleColumns::readColumns(prhs, 0, true);
    request.d = request.X.d;
    request.n = request.X.n;
    request.gamma = inputs::scalarParameter(prhs, 1);
    request.tolerance = inputs::scalarParameter(prhs, 2);
    request.maxRank = inputs::truncatedCount(inputs::scalarParameter(prhs, 3), 3);
    // A negative rank gives no columns, as the host's own zeros(n, r) does.
    request.factorColumns = request.maxRank > 0 ? request.maxRank : 0;
    if (static_cast<std::int64_t>(request.n) * request.factorColumns > inputs::maxPositions) {
        std::ostringstream text;
        text << inputs::argument(3) << " is " << request.maxRank << ", but r*n must stay below 2^31: at most "
             << inputs::maxPositions / request.n << " columns for " << request.n << " samples." << std::endl;
        inputs::reject(inputs::reason::size, text.str());
    }
    readPivotRule(nrhs, prhs, inputCount, request);
    return request;
}
// Refuses the call when its outputs (as many as the host provides slots for) and the
// core's scratch (each thread's rows are on its stack) do not fit in memory.
inline void requireRoom(int nlhs, int n, int factorColumns, std::uint64_t scratchDoubles, bool randomPivots) {
    using callMemory::Bytes;
    using callMemory::plus;
    using callMemory::times;
    const Bytes slots = static_cast<Bytes>(std::max(nlhs, 1));
    const Bytes entries = std::max(n, 1);
    Bytes outputs = callMemory::arrayBytes(n, factorColumns, sizeof(double));
    if (slots >= 2) outputs = plus(outputs, callMemory::arrayBytes(1, n, sizeof(double)));
    if (slots >= 3) outputs = plus(outputs, sizeof(double) * (std::min<Bytes>(slots, 4) - 2));
    // the pivot order, and each sample's position for random pivots
    const Bytes intsPerEntry = randomPivots ? 2 : 1;
    callMemory::requireRoom(
        outputs, plus(times(scratchDoubles, sizeof(double)), times(entries, intsPerEntry * sizeof(int))));
}

// Runs the factorisation and fills the output slots the host provides (at least one).
// G is created without a fill: the core clears it in pieces, with polls between.
inline void run(int nlhs, mxArray* plhs[], const Request& request, const kernelEntries::Kernel& kernel) {
    const incompleteCholesky::Plan plan = incompleteCholesky::planSamples(request.X);
    requireRoom(nlhs, request.n, request.factorColumns,
                incompleteCholesky::scratchDoubles(request.X, plan, request.factorColumns),
                request.randomPivots);
    const unsigned threads = incompleteCholesky::threadsFor(request.n, request.d);
    plhs[0] = mxCreateUninitNumericMatrix(request.n, request.factorColumns, mxDOUBLE_CLASS, mxREAL);
    double* const G = mxGetPr(plhs[0]);
    hugepages::adviseHugePages(G,
                               static_cast<std::size_t>(request.n) * request.factorColumns * sizeof(double));
    double* pivotOrder = nullptr;
    if (nlhs >= 2) {
        plhs[1] = mxCreateUninitNumericMatrix(1, request.n, mxDOUBLE_CLASS, mxREAL);
        pivotOrder = mxGetPr(plhs[1]);
    }
    const CoreWork work = hostWork();
    const incompleteCholesky::Outcome outcome = incompleteCholesky::factoriseInto(
        request.X, plan, kernel, request.tolerance, request.maxRank, request.factorColumns, G, pivotOrder,
        simd::level(), work, threads, request.randomPivots ? &request.seed : nullptr);
    if (nlhs >= 3) {
        plhs[2] = mxCreateDoubleMatrix_700(1, 1, mxREAL);
        mxGetPr(plhs[2])[0] = outcome.rank;
    }
    if (nlhs >= 4) {
        plhs[3] = mxCreateDoubleMatrix_700(1, 1, mxREAL);
        mxGetPr(plhs[3])[0] = outcome.residualSum / outcome.initialSum;
    }
}

}  // namespace lowRankFactorEntry
