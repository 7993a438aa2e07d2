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

// The factor is built row-grouped, in the layout of the grouped samples: the rows of
// eight consecutive positions form one group, and column c of a group is eight
// consecutive doubles. A group's earlier columns then lie in one contiguous stretch, so
// the elimination of a block of rows streams through memory instead of reading one
// line from each of k columns; the factor is written out column-major at the end.
struct Rows {
    double* values;  // the factor's rows by position, grouped
    int columns;     // columns each group holds
};

inline std::size_t rowsPosition(int columns, int j, int c) {
    const std::size_t group = static_cast<std::size_t>(j) / chiSquare::lanes;
    return (group * columns + static_cast<std::size_t>(c)) * chiSquare::lanes +
           static_cast<std::size_t>(j) % chiSquare::lanes;
}

// Where group g's columns start.
inline const double* groupRow(const Rows& rows, std::size_t group) {
    return rows.values + group * rows.columns * chiSquare::lanes;
}

// The work arrays of one call.
struct Scratch {
    double* residual;  // residual diagonal, by position (n)
    double* diagonal;  // kernel diagonal, by sample (n)
    int* order;        // sample number at each position (n)
    double* grouped;   // the samples' features, grouped, by position
    Rows rows;         // the factor so far, grouped, by position
    double* pivotRow;  // columns 0..k-1 of the factor's row k (rows.columns)
};

struct Outcome {
    int rank;            // factor columns computed
    double residualSum;  // S at the end
    double initialSum;   // S0, the trace of the kernel
};

// Rows of one column computed together: the kernel entries, their elimination, scaling
// and residuals, while the block's entries and rows are in the second-level cache.
constexpr int rowBlock = 256;

// The elimination subtracts from the kernel entries of rows [lo, hi) of column k
// (`entries`, entry j at entries[j - lo]) the products of the earlier columns:
// value -= G(j, c) * G(k, c) for c = 0, 1, ..., k-1 in that order for every entry.
// The vector paths take whole groups of eight rows, one entry a lane, in the same
// order, so they give the same bits.
// Rows [lo, hi) a group at a time, the group's eight lanes side by side for each
// column: the lanes are independent chains, so several subtractions are in flight at
// once and a compiler may take them a vector at a time. Lanes outside [lo, hi) are
// computed too, on zeros and on rows that exist in every group, but never stored.
inline void eliminateRows(const Rows& rows, const double* pivotRow, int k, int lo, int hi, double* entries,
                          int entriesStart) {
    constexpr int lanes = chiSquare::lanes;
    for (int j = lo; j < hi;) {
        const std::size_t group = static_cast<std::size_t>(j) / lanes;
        const int groupStart = static_cast<int>(group) * lanes;
        const int end = std::min(hi, groupStart + lanes);
        const double* earlier = groupRow(rows, group);
        double value[lanes] = {};
        for (int row = j; row < end; ++row) value[row - groupStart] = entries[row - entriesStart];
        for (int c = 0; c < k; ++c)
            for (int lane = 0; lane < lanes; ++lane) value[lane] -= earlier[c * lanes + lane] * pivotRow[c];
        for (int row = j; row < end; ++row) entries[row - entriesStart] = value[row - groupStart];
        j = end;
    }
}

// The first and the end of the whole groups of eight rows within [lo, hi).
inline int firstWholeGroupRow(int lo) { return (lo + chiSquare::lanes - 1) / chiSquare::lanes * chiSquare::lanes; }

#if MEX_SIMD_X86
// Four groups side by side: each entry's subtractions form one chain, so independent
// chains keep the adder busy while the groups' rows stream in.
__attribute__((target("avx512f"))) inline void eliminateAvx512(const Rows& rows, const double* pivotRow, int k,
                                                               int lo, int hi, double* entries) {
    constexpr int lanes = chiSquare::lanes;
    int j = std::min(hi, firstWholeGroupRow(lo));
    eliminateRows(rows, pivotRow, k, lo, j, entries, lo);
    for (; j + 4 * lanes <= hi; j += 4 * lanes) {
        const double* earlier[4];
        __m512d value[4];
        for (int u = 0; u < 4; ++u) {
            earlier[u] = groupRow(rows, static_cast<std::size_t>(j) / lanes + u);
            value[u] = _mm512_loadu_pd(entries + (j - lo) + lanes * u);
        }
        for (int c = 0; c < k; ++c) {
            const __m512d factor = _mm512_set1_pd(pivotRow[c]);
            for (int u = 0; u < 4; ++u)
                value[u] = _mm512_sub_pd(value[u], _mm512_mul_pd(_mm512_load_pd(earlier[u] + c * lanes), factor));
        }
        for (int u = 0; u < 4; ++u) _mm512_storeu_pd(entries + (j - lo) + lanes * u, value[u]);
    }
    for (; j + lanes <= hi; j += lanes) {
        const double* earlier = groupRow(rows, static_cast<std::size_t>(j) / lanes);
        __m512d value = _mm512_loadu_pd(entries + (j - lo));
        for (int c = 0; c < k; ++c)
            value = _mm512_sub_pd(value, _mm512_mul_pd(_mm512_load_pd(earlier + c * lanes), _mm512_set1_pd(pivotRow[c])));
        _mm512_storeu_pd(entries + (j - lo), value);
    }
    eliminateRows(rows, pivotRow, k, j, hi, entries, lo);
}

// The same with 256-bit vectors: each group is two halves of four lanes.
__attribute__((target("avx2"))) inline void eliminateAvx2(const Rows& rows, const double* pivotRow, int k, int lo,
                                                          int hi, double* entries) {
    constexpr int lanes = chiSquare::lanes;
    int j = std::min(hi, firstWholeGroupRow(lo));
    eliminateRows(rows, pivotRow, k, lo, j, entries, lo);
    for (; j + 2 * lanes <= hi; j += 2 * lanes) {
        const double* earlier[2];
        __m256d value[4];
        for (int u = 0; u < 2; ++u) {
            earlier[u] = groupRow(rows, static_cast<std::size_t>(j) / lanes + u);
            value[2 * u] = _mm256_loadu_pd(entries + (j - lo) + lanes * u);
            value[2 * u + 1] = _mm256_loadu_pd(entries + (j - lo) + lanes * u + 4);
        }
        for (int c = 0; c < k; ++c) {
            const __m256d factor = _mm256_set1_pd(pivotRow[c]);
            for (int u = 0; u < 4; ++u)
                value[u] = _mm256_sub_pd(
                    value[u], _mm256_mul_pd(_mm256_load_pd(earlier[u / 2] + c * lanes + (u % 2) * 4), factor));
        }
        for (int u = 0; u < 2; ++u) {
            _mm256_storeu_pd(entries + (j - lo) + lanes * u, value[2 * u]);
            _mm256_storeu_pd(entries + (j - lo) + lanes * u + 4, value[2 * u + 1]);
        }
    }
    eliminateRows(rows, pivotRow, k, j, hi, entries, lo);
}
#endif

inline void eliminate(simd::Level level, const Rows& rows, const double* pivotRow, int k, int lo, int hi,
                      double* entries) {
#if MEX_SIMD_X86
    if (level == simd::Level::avx512) return eliminateAvx512(rows, pivotRow, k, lo, hi, entries);
    if (level == simd::Level::avx2) return eliminateAvx2(rows, pivotRow, k, lo, hi, entries);
#else
    (void)level;
#endif
    eliminateRows(rows, pivotRow, k, lo, hi, entries, lo);
}

// Rows of the factor and entries of `residual` follow positions: when two positions
// exchange their samples, both move. Carrying each residual forward and subtracting
// the new square performs exactly the operations of recomputing it from its row of
// the factor (diagonal, then the squares of columns 0, 1, ... in order), so the bits
// are those of the recomputation. The factor's rows stay in scratch.rows, zero-filled
// at the start; `run` writes them out.
template <class Kernel>
Outcome factorise(const Kernel& kernel, simd::Level level, int d, int n, int maxRank, double tolerance,
                  const Scratch& scratch) {
    double* const residual = scratch.residual;
    double* const diagonal = scratch.diagonal;
    int* const order = scratch.order;
    const Rows& rows = scratch.rows;
    double* const pivotRow = scratch.pivotRow;
    const auto at = [&rows](int j, int c) -> double& { return rows.values[rowsPosition(rows.columns, j, c)]; };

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
    double entries[rowBlock];
    while (sum > tolerance && k < maxRank && k < n) {
        if (pivot != k) {
            std::swap(order[pivot], order[k]);
            std::swap(residual[pivot], residual[k]);
            for (int c = 0; c < k; ++c) std::swap(at(pivot, c), at(k, c));
            chiSquare::exchangeGrouped(scratch.grouped, d, pivot, k);
        }
        const double diagonalElement = std::sqrt(residual[k]);
        at(k, k) = diagonalElement;
        if (k == n - 1) {
            sum = 0.0;
            ++k;
            break;
        }
        for (int c = 0; c < k; ++c) pivotRow[c] = at(k, c);

        // Block by block down the column: kernel entries, elimination, scaling, then the
        // residuals and the next pivot: the largest residual if it is positive, the
        // lowest position among equals, else the next position.
        sum = 0.0;
        double best = 0.0;
        pivot = k + 1;
        for (int lo = k + 1; lo < n;) {
            const int hi = std::min(n, (lo / rowBlock + 1) * rowBlock);
            kernel.fillRows(scratch.grouped, order[k], lo, hi, entries);
            eliminate(level, rows, pivotRow, k, lo, hi, entries);
            for (int j = lo; j < hi; ++j) {
                const double value = entries[j - lo] / diagonalElement;
                at(j, k) = value;
                residual[j] -= value * value;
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

// Writes columns [0, rank) of the grouped factor into the n-row column-major G, a
// block of rows at a time: the block's groups are read in memory order, and the
// pieces of G they go to stay in cache until the block is done.
inline void writeFactor(const Rows& rows, int n, int rank, double* G) {
    constexpr int lanes = chiSquare::lanes;
    for (int lo = 0; lo < n; lo += rowBlock) {
        const int hi = std::min(n, lo + rowBlock);
        for (int j = lo; j < hi; j += lanes) {
            const double* group = groupRow(rows, static_cast<std::size_t>(j) / lanes);
            const int count = std::min(lanes, hi - j);
            for (int c = 0; c < rank; ++c) {
                double* column = G + static_cast<std::size_t>(c) * static_cast<std::size_t>(n) + j;
                for (int lane = 0; lane < count; ++lane) column[lane] = group[c * lanes + lane];
            }
        }
    }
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
// The work arrays, the grouped copy of the samples and the grouped factor come from
// the host's allocator, so that the host reclaims them if it abandons the call in one
// of the creation calls; on return they are freed here. The large blocks get huge-page
// advice before their first write: their page faults would otherwise cost more than a
// good part of the arithmetic.
template <class Kernel>
void run(int nlhs, mxArray* plhs[], const Request& request, const Kernel& kernel) {
    const int n = request.n;
    const std::size_t entries = static_cast<std::size_t>(n);
    Scratch scratch;
    scratch.residual = static_cast<double*>(mxCalloc(entries, sizeof(double)));
    scratch.diagonal = static_cast<double*>(mxCalloc(entries, sizeof(double)));
    scratch.order = static_cast<int*>(mxCalloc(entries, sizeof(int)));
    const std::size_t groupedDoubles = chiSquare::groupedAllocation(request.d, n);
    void* groupedBlock = mxCalloc(groupedDoubles, sizeof(double));
    hugepages::adviseHugePages(groupedBlock, groupedDoubles * sizeof(double));
    scratch.grouped = chiSquare::alignedGroups(groupedBlock);
    // No more than n steps are taken, so no more than n columns are kept. The row of
    // the pivot follows the grouped rows in the same block.
    const int columns = std::min(request.factorColumns, n);
    const std::size_t rowsDoubles = chiSquare::groupedAllocation(columns, n) + static_cast<std::size_t>(columns);
    void* rowsBlock = mxCalloc(rowsDoubles, sizeof(double));
    hugepages::adviseHugePages(rowsBlock, rowsDoubles * sizeof(double));
    scratch.rows = {chiSquare::alignedGroups(rowsBlock), columns};
    scratch.pivotRow = scratch.rows.values + chiSquare::groupedSize(columns, n);

    plhs[0] = mxCreateDoubleMatrix_700(n, request.factorColumns, mxREAL);
    double* const G = mxGetPr(plhs[0]);
    hugepages::adviseHugePages(G, entries * static_cast<std::size_t>(request.factorColumns) * sizeof(double));
    chiSquare::copyGrouped(request.X, request.d, n, scratch.grouped);
    const Outcome outcome =
        factorise(kernel, simd::level(), request.d, n, request.maxRank, request.tolerance, scratch);
    writeFactor(scratch.rows, n, outcome.rank, G);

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
    mxFree(rowsBlock);
}

}  // namespace incompleteCholesky
