// What hist_kernel and hist_distance do alike once their inputs are read: the memory
// check (the result, and each thread's scratch), the n x m result created without a
// fill, with huge-page advice, and the work for the core.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "callMemory.h"
#include "coreWork.h"
#include "hostWork.h"
#include "hugePages.h"
#include "mexhost.h"
#include "pairDistances.h"
#include "sampleInputs.h"
#include "simd.h"

namespace pairEntry {

struct Output {
    double* matrix;
    simd::Level level;
    unsigned threads;
    CoreWork work;
};

inline Output createOutput(mxArray* plhs[], const sampleColumns::SamplePair& pair) {
    const int n = pair.X.n, m = pair.Y.n;
    const std::size_t stored = compactFeatures::storedValues(pair.X, pair.Y);
    const unsigned threads =
        pairDistances::threadsFor(n, m, pairDistances::workingFeatures(pair.X, pair.Y, stored));
    // A Y that holds X's values is computed as X alone (hist_kernel): renumbered by X's
    // stored values alone, it may hold more than X against Y.
    std::uint64_t scratch = pairDistances::scratchBytes(pair.X, pair.Y, stored, threads);
    if (m == n)
        scratch = std::max(scratch, pairDistances::scratchBytes(pair.X, pair.X, pair.X.held(), threads));
    callMemory::requireRoom(callMemory::arrayBytes(n, m, sizeof(double)), scratch);
    plhs[0] = mxCreateUninitNumericMatrix(n, m, mxDOUBLE_CLASS, mxREAL);
    double* const matrix = mxGetPr(plhs[0]);
    hugepages::adviseHugePages(matrix, static_cast<std::size_t>(n) * m * sizeof(double));
    return {matrix, simd::level(), threads, hostWork()};
}

}  // namespace pairEntry
