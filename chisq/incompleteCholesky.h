// Pivoted incomplete Cholesky factorisation of a kernel matrix that is never formed,
// shared by lrk_hist and lrk_hist_pair. The loop is written once; a module supplies
// only its kernel, as an object with
//     void fillColumn(int pivot, const int* samples, int count, double* out) const
// that writes the kernel entry of sample `pivot` (first argument) and samples[i] into
// out[i] for i in [0, count), each entry the same bits as it would be on its own.
#pragma once

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <sstream>
#include <utility>

#include "hugePages.h"
#include "inputs.h"
#include "mexhost.h"

namespace incompleteCholesky {

// The three work arrays of one call, n entries each.
struct Scratch {
    double* residual;  // residual diagonal, by position
    double* diagonal;  // kernel diagonal, by sample
    int* order;        // sample number at each position
};

struct Outcome {
    int rank;            // factor columns computed
    double residualSum;  // S at the end
    double initialSum;   // S0, the trace of the kernel
};

// Where column c of an n-row column-major matrix starts.
inline std::size_t columnStart(int n, int c) {
    return static_cast<std::size_t>(c) * static_cast<std::size_t>(n);
}

// Subtracts from column k, below the diagonal, the products of the earlier columns:
// G(j, k) -= G(j, c) * G(k, c) for c = 0, 1, ..., k-1 in that order for every entry.
// Four columns per pass over column k keep that order and save memory traffic; the
// pass streams through every earlier column once, which is what it costs.
inline void eliminate(const double* G, int n, int k, double* current) {
    const auto column = [G, n](int c) { return G + columnStart(n, c); };
    const int first = k + 1;
    int c = 0;
    for (; c + 4 <= k; c += 4) {
        const double* const e0 = column(c);
        const double* const e1 = column(c + 1);
        const double* const e2 = column(c + 2);
        const double* const e3 = column(c + 3);
        const double f0 = e0[k], f1 = e1[k], f2 = e2[k], f3 = e3[k];
        for (int j = first; j < n; ++j) {
            double value = current[j];
            value -= e0[j] * f0;
            value -= e1[j] * f1;
            value -= e2[j] * f2;
            value -= e3[j] * f3;
            current[j] = value;
        }
    }
    for (; c < k; ++c) {
        const double* const earlier = column(c);
        const double factor = earlier[k];
        for (int j = first; j < n; ++j) current[j] -= earlier[j] * factor;
    }
}

// G is the n x maxRank (or n x 0) factor, zero-filled. Rows of G and entries of
// `residual` follow positions: when two positions exchange their samples, both move.
// Carrying each residual forward and subtracting the new square performs exactly the
// operations of recomputing it from its row of G (diagonal, then the squares of
// columns 0, 1, ... in order), so the bits are those of the recomputation.
template <class Kernel>
Outcome factorise(const Kernel& kernel, int n, int maxRank, double tolerance, const Scratch& scratch,
                  double* G) {
    double* const residual = scratch.residual;
    double* const diagonal = scratch.diagonal;
    int* const order = scratch.order;
    const auto column = [G, n](int c) { return G + columnStart(n, c); };

    // A chi-square kernel of a sample with itself is 1; it is never computed.
    double initialSum = 0.0;
    for (int i = 0; i < n; ++i) {
        order[i] = i;
        diagonal[i] = 1.0;
        residual[i] = diagonal[i];
        initialSum += diagonal[i];
    }

    double sum = initialSum;
    int pivot = 0;
    int k = 0;
    while (sum > tolerance && k < maxRank && k < n) {
        if (pivot != k) {
            std::swap(order[pivot], order[k]);
            std::swap(residual[pivot], residual[k]);
            for (int c = 0; c < k; ++c) std::swap(column(c)[pivot], column(c)[k]);
        }
        double* const current = column(k);
        const double diagonalElement = std::sqrt(residual[k]);
        current[k] = diagonalElement;
        if (k == n - 1) {
            sum = 0.0;
            ++k;
            break;
        }

        const int first = k + 1;
        kernel.fillColumn(order[k], order + first, n - first, current + first);

        eliminate(G, n, k, current);

        for (int j = first; j < n; ++j) current[j] /= diagonalElement;

        // Next pivot: the largest residual if it is positive, the lowest position among
        // equals, else the next position.
        sum = 0.0;
        double best = 0.0;
        pivot = first;
        for (int j = first; j < n; ++j) {
            residual[j] -= current[j] * current[j];
            if (residual[j] > best) {
                best = residual[j];
                pivot = j;
            }
            sum += residual[j];
        }
        ++k;
    }
    return {k, sum, initialSum};
}

// What both modules read from their first four inputs.
struct Request {
    const double* X;
    int d;  // features per sample
    int n;  // samples
    double gamma;
    double tolerance;
    int maxRank;        // truncated toward zero; no step is taken for maxRank <= 0
    int factorColumns;  // maxRank, or 0 when it is negative
};

constexpr int outputCount = 4;

// Checks the call and its first four inputs, in the order they are read, before
// anything is allocated or created. `inputCount` is how many inputs the module reads.
inline Request readRequest(int nlhs, int nrhs, const mxArray* const prhs[], int inputCount) {
    inputs::requireInputCount(nrhs, inputCount);
    if (nlhs > outputCount) {
        std::ostringstream text;
        text << "at most " << outputCount << " output arguments are returned." << std::endl;
        inputs::reject(text.str());
    }
    inputs::requireRealDenseDouble(prhs, 0);
    const inputs::Shape shape = inputs::matrixShape(prhs, 0);

    Request request;
    request.X = mxGetPr(prhs[0]);
    request.d = shape.rows;
    request.n = shape.cols;
    request.gamma = inputs::scalarParameter(prhs, 1);
    request.tolerance = inputs::scalarParameter(prhs, 2);
    request.maxRank = inputs::truncatedCount(inputs::scalarParameter(prhs, 3), 3);
    // A negative rank gives no columns, as the host's own zeros(n, r) does.
    request.factorColumns = request.maxRank > 0 ? request.maxRank : 0;
    if (static_cast<std::int64_t>(request.n) * request.factorColumns > inputs::maxPositions) {
        std::ostringstream text;
        text << inputs::argument(3) << " is too large: the " << request.n
             << "-row factor's element positions must fit in 32 bits." << std::endl;
        inputs::reject(text.str());
    }
    return request;
}

// Runs the factorisation and fills the output slots the host provides (at least one).
// The work arrays come from the host's allocator, so that the host reclaims them if
// it abandons the call in one of the creation calls; on return they are freed here.
template <class Kernel>
void run(int nlhs, mxArray* plhs[], const Request& request, const Kernel& kernel) {
    const int n = request.n;
    const std::size_t entries = static_cast<std::size_t>(n);
    Scratch scratch;
    scratch.residual = static_cast<double*>(mxCalloc(entries, sizeof(double)));
    scratch.diagonal = static_cast<double*>(mxCalloc(entries, sizeof(double)));
    scratch.order = static_cast<int*>(mxCalloc(entries, sizeof(int)));

    plhs[0] = mxCreateDoubleMatrix_700(n, request.factorColumns, mxREAL);
    hugepages::adviseHugePages(mxGetPr(plhs[0]), entries * request.factorColumns * sizeof(double));
    const Outcome outcome =
        factorise(kernel, n, request.maxRank, request.tolerance, scratch, mxGetPr(plhs[0]));

    if (nlhs >= 2) {
        plhs[1] = mxCreateDoubleMatrix_700(1, n, mxREAL);
        double* pivotOrder = mxGetPr(plhs[1]);
        for (int i = 0; i < n; ++i) pivotOrder[i] = scratch.order[i] + 1;
    }
    if (nlhs >= 3) {
        plhs[2] = mxCreateDoubleMatrix_700(1, 1, mxREAL);
        mxGetPr(plhs[2])[0] = outcome.rank;
    }
    if (nlhs >= 4) {
        plhs[3] = mxCreateDoubleMatrix_700(1, 1, mxREAL);
        mxGetPr(plhs[3])[0] = outcome.residualSum / outcome.initialSum;
    }

    mxFree(scratch.residual);
    mxFree(scratch.diagonal);
    mxFree(scratch.order);
}

}  // namespace incompleteCholesky
