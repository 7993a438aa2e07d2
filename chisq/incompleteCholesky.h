// Pivoted incomplete Cholesky factorisation of a chi-square kernel matrix that is
// never formed, shared by lrk_hist and lrk_hist_pair. The loop is written once; a
// module supplies only its kernel, as an object with
//     void fillRows(const double* grouped, int pivot, int lo, int hi, double* out) const
// that writes the kernel entry of sample `pivot` (first argument) and the sample at
// each position j in [lo, hi) into out[j - lo], each entry the same bits as it would
// be on its own. `grouped` holds the samples' features in position order, grouped as
// chiSquare::distances reads them; its samples move with every exchange of positions,
// so the samples still to be pivoted are read with contiguous loads.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <sstream>
#include <utility>

#include "chiSquare.h"
#include "hugePages.h"
#include "inputs.h"
#include "mexhost.h"
#include "simd.h"

namespace incompleteCholesky {

// The work arrays of one call.
struct Scratch {
    double* residual;  // residual diagonal, by position (n)
    double* diagonal;  // kernel diagonal, by sample (n)
    int* order;        // sample number at each position (n)
    double* grouped;   // the samples' features, grouped, by position
};

struct Outcome {
    int rank;            // factor columns computed
    double residualSum;  // S at the end
    double initialSum;   // S0, the trace of the kernel
};

// Rows of one column computed together: the kernel entries, their elimination, scaling
// and residuals, while the block's entries are in the first-level cache.
constexpr int rowBlock = 512;

// Earlier columns subtracted per pass over a block: each pass reads and writes the
// block's entries once and streams through this many columns of G.
constexpr int columnsPerPass = 32;

// Where column c of an n-row column-major matrix starts.
inline std::size_t columnStart(int n, int c) {
    return static_cast<std::size_t>(c) * static_cast<std::size_t>(n);
}

// The elimination subtracts from the entries [lo, hi) of column k (`current`) the
// products of the earlier columns: G(j, k) -= G(j, c) * G(k, c) for c = 0, 1, ..., k-1
// in that order for every entry, a pass over the block for each run of columnsPerPass
// columns. The vector paths take eight or four rows per vector, one entry a lane, in
// the same order, so they give the same bits.

// One pass over columns [c0, c1), one entry at a time: the plain path, and the rows
// after the last whole vectors.
inline void eliminateColumns(const double* G, int n, int k, int c0, int c1, int lo, int hi, double* current) {
    for (int j = lo; j < hi; ++j) {
        double value = current[j];
        for (int c = c0; c < c1; ++c) value -= G[columnStart(n, c) + j] * G[columnStart(n, c) + k];
        current[j] = value;
    }
}

inline void eliminatePlain(const double* G, int n, int k, int lo, int hi, double* current) {
    for (int c0 = 0; c0 < k; c0 += columnsPerPass)
        eliminateColumns(G, n, k, c0, std::min(k, c0 + columnsPerPass), lo, hi, current);
}

#if MEX_SIMD_X86
// Four vectors of rows side by side: each entry's subtractions form one chain, so
// independent chains keep the adder busy while the columns stream in.
__attribute__((target("avx512f"))) inline void eliminateAvx512(const double* G, int n, int k, int lo, int hi,
                                                               double* current) {
    for (int c0 = 0; c0 < k; c0 += columnsPerPass) {
        const int c1 = std::min(k, c0 + columnsPerPass);
        int j = lo;
        for (; j + 32 <= hi; j += 32) {
            __m512d value[4];
            for (int u = 0; u < 4; ++u) value[u] = _mm512_loadu_pd(current + j + 8 * u);
            for (int c = c0; c < c1; ++c) {
                const double* earlier = G + columnStart(n, c);
                const __m512d factor = _mm512_set1_pd(earlier[k]);
                for (int u = 0; u < 4; ++u)
                    value[u] =
                        _mm512_sub_pd(value[u], _mm512_mul_pd(_mm512_loadu_pd(earlier + j + 8 * u), factor));
            }
            for (int u = 0; u < 4; ++u) _mm512_storeu_pd(current + j + 8 * u, value[u]);
        }
        eliminateColumns(G, n, k, c0, c1, j, hi, current);
    }
}

__attribute__((target("avx2"))) inline void eliminateAvx2(const double* G, int n, int k, int lo, int hi,
                                                          double* current) {
    for (int c0 = 0; c0 < k; c0 += columnsPerPass) {
        const int c1 = std::min(k, c0 + columnsPerPass);
        int j = lo;
        for (; j + 16 <= hi; j += 16) {
            __m256d value[4];
            for (int u = 0; u < 4; ++u) value[u] = _mm256_loadu_pd(current + j + 4 * u);
            for (int c = c0; c < c1; ++c) {
                const double* earlier = G + columnStart(n, c);
                const __m256d factor = _mm256_set1_pd(earlier[k]);
                for (int u = 0; u < 4; ++u)
                    value[u] =
                        _mm256_sub_pd(value[u], _mm256_mul_pd(_mm256_loadu_pd(earlier + j + 4 * u), factor));
            }
            for (int u = 0; u < 4; ++u) _mm256_storeu_pd(current + j + 4 * u, value[u]);
        }
        eliminateColumns(G, n, k, c0, c1, j, hi, current);
    }
}
#endif

inline void eliminate(simd::Level level, const double* G, int n, int k, int lo, int hi, double* current) {
#if MEX_SIMD_X86
    if (level == simd::Level::avx512) return eliminateAvx512(G, n, k, lo, hi, current);
    if (level == simd::Level::avx2) return eliminateAvx2(G, n, k, lo, hi, current);
#else
    (void)level;
#endif
    eliminatePlain(G, n, k, lo, hi, current);
}

// G is the n x maxRank (or n x 0) factor, zero-filled. Rows of G and entries of
// `residual` follow positions: when two positions exchange their samples, both move.
// Carrying each residual forward and subtracting the new square performs exactly the
// operations of recomputing it from its row of G (diagonal, then the squares of
// columns 0, 1, ... in order), so the bits are those of the recomputation.
template <class Kernel>
Outcome factorise(const Kernel& kernel, simd::Level level, int d, int n, int maxRank, double tolerance,
                  const Scratch& scratch, double* G) {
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
            chiSquare::exchangeGrouped(scratch.grouped, d, pivot, k);
        }
        double* const current = column(k);
        const double diagonalElement = std::sqrt(residual[k]);
        current[k] = diagonalElement;
        if (k == n - 1) {
            sum = 0.0;
            ++k;
            break;
        }

        // Block by block down the column: kernel entries, elimination, scaling, then the
        // residuals and the next pivot: the largest residual if it is positive, the
        // lowest position among equals, else the next position.
        sum = 0.0;
        double best = 0.0;
        pivot = k + 1;
        for (int lo = k + 1; lo < n;) {
            const int hi = std::min(n, (lo / rowBlock + 1) * rowBlock);
            kernel.fillRows(scratch.grouped, order[k], lo, hi, current + lo);
            eliminate(level, G, n, k, lo, hi, current);
            for (int j = lo; j < hi; ++j) {
                current[j] /= diagonalElement;
                residual[j] -= current[j] * current[j];
                if (residual[j] > best) {
                    best = residual[j];
                    pivot = j;
                }
                sum += residual[j];
            }
            lo = hi;
        }
        ++k;
    }
    return {k, sum, initialSum};
}

// What both modules read from their first four inputs.
struct Request {
    const double* X;
    int d;  // features per sample; 0 when there are no samples
    int n;  // samples
    double gamma;
    double tolerance;
    int maxRank;        // truncated toward zero; no step is taken for maxRank <= 0
    int factorColumns;  // maxRank, or 0 when it is negative
};

// Checks the call and its first four inputs, in the order they are read, before
// anything is allocated or created. `inputCount` is how many inputs the module reads.
inline Request readRequest(int nlhs, int nrhs, const mxArray* const prhs[], int inputCount) {
    inputs::requireCounts(nlhs, nrhs, inputCount);
    inputs::requireRealDenseDouble(prhs, 0);
    const inputs::Shape shape = inputs::sampleShape(prhs, 0);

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
        text << inputs::argument(3) << " is " << request.maxRank << ", but r*n must stay below 2^31: at most "
             << inputs::maxPositions / request.n << " columns for " << request.n << " samples." << std::endl;
        inputs::reject(inputs::reason::size, text.str());
    }
    return request;
}

// Runs the factorisation and fills the output slots the host provides (at least one).
// The work arrays and the grouped copy of the samples come from the host's allocator,
// so that the host reclaims them if it abandons the call in one of the creation calls;
// on return they are freed here.
template <class Kernel>
void run(int nlhs, mxArray* plhs[], const Request& request, const Kernel& kernel) {
    const int n = request.n;
    const std::size_t entries = static_cast<std::size_t>(n);
    Scratch scratch;
    scratch.residual = static_cast<double*>(mxCalloc(entries, sizeof(double)));
    scratch.diagonal = static_cast<double*>(mxCalloc(entries, sizeof(double)));
    scratch.order = static_cast<int*>(mxCalloc(entries, sizeof(int)));
    void* groupedBlock = mxCalloc(chiSquare::groupedAllocation(request.d, n), sizeof(double));
    scratch.grouped = chiSquare::alignedGroups(groupedBlock);

    plhs[0] = mxCreateDoubleMatrix_700(n, request.factorColumns, mxREAL);
    hugepages::adviseHugePages(mxGetPr(plhs[0]), entries * request.factorColumns * sizeof(double));
    chiSquare::copyGrouped(request.X, request.d, n, scratch.grouped);
    const Outcome outcome = factorise(kernel, simd::level(), request.d, n, request.maxRank, request.tolerance,
                                      scratch, mxGetPr(plhs[0]));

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
    mxFree(groupedBlock);
}

}  // namespace incompleteCholesky
