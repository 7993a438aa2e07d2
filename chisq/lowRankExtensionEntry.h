// What lrk_hist_extend and lrk_hist_pair_extend do alike: reading and checking Y, X,
// gamma, G and P, the pivot order, the memory check, F and the call of the core.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <sstream>
#include <string>

#include "callMemory.h"
#include "hostWork.h"
#include "inputs.h"
#include "lowRankExtension.h"
#include "mexhost.h"
#include "sampleInputs.h"
#include "simd.h"

namespace lowRankExtensionEntry {

using lowRankExtension::Request;

inline void rejectSize(const std::string& message) { inputs::reject(inputs::reason::size, message); }

// Checks the call and the first five inputs, each input's class and shape in turn, then
// how their sizes fit together, before anything is allocated or created.
inline Request readRequest(int nlhs, int nrhs, const mxArray* const prhs[], int inputCount) {
    inputs::requireCounts(nlhs, nrhs, inputCount);
    inputs::Shape shapes[5];
    Request request;
    for (int position = 0; position < 5; ++position) {
        // Y and X are samples, full or sparse; the factor's inputs are dense.
        if (position >= 2) {
            inputs::requireRealDenseDouble(prhs, position);
        } else if (!mxIsDouble(prhs[position]) || mxIsComplex(prhs[position])) {
            inputs::reject(inputs::reason::classId,
                           inputs::argument(position) + " should be a real double array, full or sparse.\n");
        }
        if (mxGetNumberOfDimensions(prhs[position]) > 2)
            rejectSize(inputs::argument(position) + " should be a matrix (two dimensions).\n");
        if (position >= 2) {
            shapes[position] = inputs::matrixShape(prhs, position);
            continue;
        }
        sampleColumns::Columns& samples = position == 0 ? request.newSamples : request.trainingSamples;
        samples = sampleColumns::readColumns(prhs, position, false);
        shapes[position] = {samples.d, samples.n};
    }
    request.m = shapes[0].cols;
    request.d = shapes[1].rows;
    request.n = shapes[1].cols;
    inputs::requireNonEmpty(prhs, 2);
    request.gamma = mxGetPr(prhs[2])[0];
    request.G = mxGetPr(prhs[3]);
    request.r = shapes[3].cols;
    request.order = mxGetPr(prhs[4]);

    std::ostringstream text;
    if (shapes[0].rows != request.d) {
        text << inputs::argument(0) << " has " << shapes[0].rows << " rows but " << inputs::argument(1)
             << " has " << request.d << ": both need one feature per row." << std::endl;
        rejectSize(text.str());
    }
    if (shapes[3].rows != request.n) {
        text << inputs::argument(3) << " has " << shapes[3].rows << " rows but " << inputs::argument(1)
             << " has " << request.n << " columns: " << inputs::argument(3) << " must be the factor of "
             << inputs::argument(1) << "." << std::endl;
        rejectSize(text.str());
    }
    if (static_cast<std::int64_t>(mxGetNumberOfElements(prhs[4])) != request.n ||
        (request.n > 0 && std::min(shapes[4].rows, shapes[4].cols) != 1)) {
        text << inputs::argument(4) << " must be a vector of " << request.n
             << " elements, one for each column of " << inputs::argument(1) << "." << std::endl;
        rejectSize(text.str());
    }
    if (static_cast<std::int64_t>(request.m) * request.r > inputs::maxPositions) {
        text << "The result would have " << request.m << " rows and " << request.r
             << " columns; at most 2147483647 elements are supported." << std::endl;
        rejectSize(text.str());
    }
    return request;
}

// The pivot order, 0-based, into `pivots`; P must hold each of 1..n once. `seen` has n
// bytes, zero-filled.
inline void readPivots(const lowRankExtension::Request& request, int* pivots, unsigned char* seen) {
    for (int i = 0; i < request.n; ++i) {
        const double value = request.order[i];
        const bool inRange = value >= 1.0 && value <= static_cast<double>(request.n);
        const int sample = inRange ? static_cast<int>(value) - 1 : 0;
        if (!inRange || static_cast<double>(sample + 1) != value || seen[sample]) {
            std::ostringstream text;
            text << inputs::argument(4) << " must be a permutation of 1.." << request.n
                 << " (the pivot order of the factor)." << std::endl;
            inputs::reject(inputs::reason::value, text.str());
        }
        seen[sample] = 1;
        pivots[i] = sample;
    }
}

// The whole call once the module has read its kernel: the pivot order, the rank, the
// memory check, the factor's check, then F.
inline void run(mxArray* plhs[], const Request& request, const lowRankExtension::Kernel& kernel) {
    const simd::Level level = simd::level();
    int* const pivots = static_cast<int*>(mxCalloc(std::max(request.n, 1), sizeof(int)));
    unsigned char* const seen = static_cast<unsigned char*>(mxCalloc(std::max(request.n, 1), 1));
    readPivots(request, pivots, seen);
    mxFree(seen);
    // F, and the scratch: the pivot block, the pivots' samples when they are not X's
    // first ones, and the kernel entries' and the substitution's scratch of each
    // thread. It follows the rank k (G's leading columns with a positive diagonal, read
    // from G alone), not G's column count: F's columns past k are only zeros.
    const int k = lowRankExtension::rankOf(request);
    const unsigned threads = lowRankExtension::threadsFor(request.d, request.m, k);
    callMemory::requireRoom(
        callMemory::arrayBytes(request.m, request.r, sizeof(double)),
        callMemory::plus(
            lowRankExtension::pivotCopyBytes(request.trainingSamples, pivots, k),
            callMemory::arrayBytes(lowRankExtension::scratchDoubles(kernel, request.newSamples,
                                                                    request.trainingSamples, k, threads),
                                   1, sizeof(double))));
    const CoreWork work = hostWork();
    // The workers start now; the factor's check is their first round, while the
    // calling thread creates F (freed by the host if the check refuses the call).
    // Columns [0, k) of F are the new rows, written in full; the rest are zero.
    threads::Team team(threads, work);
    const auto createF = [&] {
        plhs[0] = mxCreateUninitNumericMatrix(request.m, request.r, mxDOUBLE_CLASS, mxREAL);
    };
    if (k == 0) createF();
    if (k > 0 && !lowRankExtension::factorBelongs(level, kernel, request, pivots, work, team, createF)) {
        std::ostringstream text;
        text << inputs::argument(3)
             << " is not a factor of these samples and this kernel: its first column differs "
             << "from the kernel of " << inputs::argument(1) << "(:, " << inputs::argument(4)
             << ") with its first pivot. Give the " << inputs::argument(1) << ", " << inputs::argument(2)
             << (kernel.split >= 0 ? ", s" : "") << " and factor of one call." << std::endl;
        inputs::reject(inputs::reason::value, text.str());
    }
    lowRankExtension::extendInto(level, kernel, request, pivots, k, mxGetPr(plhs[0]), work, team, threads);
    mxFree(pivots);
}

}  // namespace lowRankExtensionEntry
