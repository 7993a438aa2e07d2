// Pivoted incomplete Cholesky factorisation of a chi-square kernel matrix that is
// never formed, shared by lrk_hist and lrk_hist_pair. The loop is written once; a
// module supplies only its kernel, as an object with
//     void fillRows(const Scratch& scratch, const int* samples, int count, int lo, int hi,
//                   double* const* outs) const
// that writes the kernel entries of sample samples[u] (u < count <= maxPivots) and the
// sample at each position j in [lo, hi) into outs[u][j - lo], each entry the same bits
// as it would be on its own. scratch.grouped, unless null, holds the samples' features
// in position order, grouped as chiSquare::distances reads them; its samples move with
// every exchange of positions, so the samples still to be pivoted are read with
// contiguous loads. A sparse X of low density is read in place instead (see
// sparseEntries below): scratch.grouped is then null and scratch.order tells which
// sample is at a position.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <sstream>
#include <utility>

#include "blocks.h"
#include "callMemory.h"
#include "chiSquare.h"
#include "hugePages.h"
#include "inputs.h"
#include "randomPivots.h"
#include "sampleColumns.h"
#include "skipZeros.h"
#include "mexhost.h"
#include "simd.h"

namespace incompleteCholesky {

// The factor is built in the output's own memory, in a layout that the elimination
// streams through, and put in column-major order at the end, a panel at a time.
//
// Columns are taken in panels of `panelColumns`: panel p holds columns [p*P, p*P + w)
// (w = P, or fewer in the last panel) and lies where the output keeps those columns,
// from G + p*P*n, moved on by up to 7 doubles so that it starts on a cache line (the
// host's arrays need not). Within a panel the rows of 32 consecutive positions form
// one group, and column c of a group is 32 consecutive doubles (four cache lines), so
// a group's columns of one panel are one contiguous run: the elimination of a group
// reads a few long runs of memory instead of one line from each of k columns. The
// last rows (up to two groups) are kept apart, column c of tail group t at
// tail + (t*columns + c)*32: the output has no room for a whole group there, nor for
// the shift when n is a multiple of 32.
constexpr int factorLanes = 32;
constexpr int panelColumns = 32;

struct Factor {
    double* G;        // n x columns, column-major once arranged
    double* panels;   // where the panels start: G moved on to a cache line
    double* tail;     // the groups from wholeGroups on, on a cache line
    int n;
    int columns;
    std::size_t wholeGroups;  // groups kept in the panels

    int panelWidth(int firstColumn) const { return std::min(panelColumns, columns - firstColumn); }

    // The 32 doubles of column c of group g.
    double* unit(std::size_t group, int c) const {
        if (group >= wholeGroups)
            return tail + ((group - wholeGroups) * columns + static_cast<std::size_t>(c)) * factorLanes;
        const int first = c / panelColumns * panelColumns;
        const std::size_t panel = static_cast<std::size_t>(first) * static_cast<std::size_t>(n);
        return panels + panel + (group * panelWidth(first) + static_cast<std::size_t>(c - first)) * factorLanes;
    }

    double& at(int j, int c) const {
        return unit(static_cast<std::size_t>(j) / factorLanes, c)[static_cast<std::size_t>(j) % factorLanes];
    }
};

// Doubles from `at` to the next 64-byte boundary.
inline std::size_t doublesToLine(const double* at) {
    return ((64 - reinterpret_cast<std::uintptr_t>(at) % 64) % 64) / sizeof(double);
}

// Places the factor in G: the panels on a cache line, with at least as many rows left
// to the tail as the panels are moved on, so that the last panel ends within G.
inline Factor placeFactor(double* G, double* tailBlock, int n, int columns) {
    const std::size_t shift = doublesToLine(G);
    const std::size_t rows = static_cast<std::size_t>(n);
    const std::size_t inPanels = rows >= shift ? rows - shift : 0;
    return {G, G + shift, tailBlock + doublesToLine(tailBlock), n, columns, inPanels / factorLanes};
}

// Doubles to allocate for the tail: two groups of every column and a cache line.
inline std::size_t tailAllocation(int columns) { return 2 * factorLanes * static_cast<std::size_t>(columns) + 8; }

// Kernel columns a pass computes at most: the step's own and a guessed next one.
constexpr int maxPivots = 2;

// The work arrays of one call.
struct Scratch {
    double* residual;  // residual diagonal, by position (n)
    double* ahead;     // the guessed next column before scaling, by position (n)
    double* diagonal;  // kernel diagonal, by sample (n)
    int* order;        // sample number at each position (n)
    double* grouped;   // the samples' features, grouped, by position; null when read in place
    const sampleColumns::Columns* inPlace;  // X as read in place (sparse), or null
    const double* oneSided;  // X read in place: the term of each stored value against +0
    double* pivotColumns;    // sparse X, grouped: room for maxPivots full columns
    Factor factor;     // the factor so far, by position
    double* pivotRow;  // columns 0..k-1 of the factor's row k (factor.columns)
    double* aheadRow;  // columns 0..k of the guessed next pivot's row (factor.columns)
    // Random pivots only (null for greedy ones): each sample's position (n), and the
    // generator the draws come from (chisq/randomPivots.h).
    int* where = nullptr;
    SplitMix64* random = nullptr;
};

struct Outcome {
    int rank;            // factor columns computed
    double residualSum;  // S at the end
    double initialSum;   // S0, the trace of the kernel
};

// Rows of one column computed together: the kernel entries, their elimination, scaling
// and residuals, while the block's entries and rows are in the second-level cache.
// A multiple of factorLanes, so that only a column's first and last blocks can hold
// part of a group.
constexpr int rowBlock = 256;

// The elimination subtracts from the kernel entries of rows [lo, hi) of column k
// (`entries`, entry j at entries[j - lo]) the products of the earlier columns:
// value -= G(j, c) * G(k, c) for c = 0, 1, ..., k-1 in that order for every entry.
// Every path takes a whole group at a time, its 32 rows side by side for each column:
// the rows are independent chains, so many subtractions are in flight at once, and a
// vector lane runs exactly one row's chain, so every path gives the same bits. Rows of
// a group outside [lo, hi) are computed too, on zeros and on rows that exist in every
// group, but never stored. A kernel takes `count` consecutive columns of one run.
using RunKernel = void (*)(const double* run, const double* pivotRow, int count, double* value);

inline void eliminateRunPlain(const double* run, const double* pivotRow, int count, double* value) {
    for (int c = 0; c < count; ++c)
        for (int lane = 0; lane < factorLanes; ++lane) value[lane] -= run[c * factorLanes + lane] * pivotRow[c];
}

#if MEX_SIMD_X86
__attribute__((target("avx512f"))) inline void eliminateRunAvx512(const double* run, const double* pivotRow,
                                                                  int count, double* value) {
    constexpr int vectors = factorLanes / 8;
    __m512d chain[vectors];
    for (int u = 0; u < vectors; ++u) chain[u] = _mm512_loadu_pd(value + 8 * u);
    for (int c = 0; c < count; ++c) {
        const __m512d factor = _mm512_set1_pd(pivotRow[c]);
        for (int u = 0; u < vectors; ++u)
            chain[u] = _mm512_sub_pd(chain[u], _mm512_mul_pd(_mm512_loadu_pd(run + c * factorLanes + 8 * u), factor));
    }
    for (int u = 0; u < vectors; ++u) _mm512_storeu_pd(value + 8 * u, chain[u]);
}

__attribute__((target("avx2"))) inline void eliminateRunAvx2(const double* run, const double* pivotRow, int count,
                                                             double* value) {
    constexpr int vectors = factorLanes / 4;
    __m256d chain[vectors];
    for (int u = 0; u < vectors; ++u) chain[u] = _mm256_loadu_pd(value + 4 * u);
    for (int c = 0; c < count; ++c) {
        const __m256d factor = _mm256_set1_pd(pivotRow[c]);
        for (int u = 0; u < vectors; ++u)
            chain[u] = _mm256_sub_pd(chain[u], _mm256_mul_pd(_mm256_loadu_pd(run + c * factorLanes + 4 * u), factor));
    }
    for (int u = 0; u < vectors; ++u) _mm256_storeu_pd(value + 4 * u, chain[u]);
}
#endif

// Columns 0..k-1 of one group, panel by panel, in column order.
inline void eliminateGroup(RunKernel kernel, const Factor& factor, std::size_t group, const double* pivotRow, int k,
                           double* value) {
    for (int first = 0; first < k; first += panelColumns)
        kernel(factor.unit(group, first), pivotRow + first, std::min(k, first + panelColumns) - first, value);
}

// Whole groups work on the entries where they lie; a group that [lo, hi) cuts works
// on a copy.
inline void eliminate(simd::Level level, const Factor& factor, const double* pivotRow, int k, int lo, int hi,
                      double* entries) {
    RunKernel kernel = eliminateRunPlain;
#if MEX_SIMD_X86
    if (level == simd::Level::avx512) kernel = eliminateRunAvx512;
    if (level == simd::Level::avx2) kernel = eliminateRunAvx2;
#else
    (void)level;
#endif
    for (int j = lo; j < hi;) {
        const std::size_t group = static_cast<std::size_t>(j) / factorLanes;
        const int groupStart = static_cast<int>(group) * factorLanes;
        const int end = blocks::blockEnd(groupStart, factorLanes, hi);
        if (j == groupStart && end - groupStart == factorLanes) {
            eliminateGroup(kernel, factor, group, pivotRow, k, entries + (j - lo));
        } else {
            double value[factorLanes] = {};
            for (int row = j; row < end; ++row) value[row - groupStart] = entries[row - lo];
            eliminateGroup(kernel, factor, group, pivotRow, k, value);
            for (int row = j; row < end; ++row) entries[row - lo] = value[row - groupStart];
        }
        j = end;
    }
}

// Runners-up a scan keeps: the positions from which a step picks its guess.
constexpr int runnersUp = 4;

// The residuals of positions [from, n) in position order: their sum, the next pivot
// (the largest residual if it is positive, the lowest position among equals, else
// `from`), and the runners-up: the positions the same rule would pick next, in that
// order, as long as their residuals are positive.
struct Scan {
    double sum;
    int pivot;
    int runnerUpCount;
    int runnerUp[runnersUp];
};

inline Scan scanResiduals(const double* residual, int from, int n) {
    constexpr int kept = runnersUp + 1;  // the pivot and the runners-up
    double largest[kept];
    int position[kept];
    int count = 0;
    double threshold = 0.0;  // what a residual must exceed to be kept
    double sum = 0.0;
    for (int j = from; j < n; ++j) {
        const double value = residual[j];
        if (value > threshold) {
            // Into its place, after any equal one; when all places are taken the
            // smallest drops out.
            int slot = count < kept ? count++ : kept - 1;
            for (; slot > 0 && value > largest[slot - 1]; --slot) {
                largest[slot] = largest[slot - 1];
                position[slot] = position[slot - 1];
            }
            largest[slot] = value;
            position[slot] = j;
            if (count == kept) threshold = largest[kept - 1];
        }
        sum += value;
    }
    Scan scan{sum, count > 0 ? position[0] : from, count > 0 ? count - 1 : 0, {}};
    for (int i = 1; i < count; ++i) scan.runnerUp[i - 1] = position[i];
    return scan;
}

// Rows of the factor and entries of `residual` follow positions: when two positions
// exchange their samples, both move. Carrying each residual forward and subtracting
// the new square performs exactly the operations of recomputing it from its row of
// the factor (diagonal, then the squares of columns 0, 1, ... in order), so the bits
// are those of the recomputation. The factor starts zero-filled; `run` arranges it
// column-major afterwards.
//
// A step reads every remaining row's features and earlier columns, so the speed is
// that of memory. So a step also computes, in the same pass, the next column as it
// would be if a guess at the next pivot were right: its kernel entries share the
// feature loads, and its elimination reads the block's earlier columns again while
// they are in cache. The next pivot is nearly always among the runners-up of the
// residuals this step's pivot was chosen from; the guess is the one whose residual is
// largest after this step, computed for those few rows alone. When the guess proves
// right the next step only scales the entries computed for it. Every operation is the
// one the plain order performs on the same values, so the bits are the same either
// way.
template <class Kernel>
Outcome factorise(const Kernel& kernel, simd::Level level, int d, int n, int maxRank, double tolerance,
                  const Scratch& scratch) {
    double* const residual = scratch.residual;
    double* const ahead = scratch.ahead;
    double* const diagonal = scratch.diagonal;
    int* const order = scratch.order;
    const Factor& factor = scratch.factor;
    double* const pivotRow = scratch.pivotRow;
    double* const aheadRow = scratch.aheadRow;
    const auto at = [&factor](int j, int c) -> double& { return factor.at(j, c); };

    // A chi-square kernel of a sample with itself is 1; it is never computed.
    double initialSum = 0.0;
    for (int i = 0; i < n; ++i) {
        order[i] = i;
        diagonal[i] = 1.0;
        residual[i] = diagonal[i];
        initialSum += diagonal[i];
    }

    int* const where = scratch.where;
    if (where)
        for (int i = 0; i < n; ++i) where[i] = i;
    // Random pivots: every pivot is drawn, the first too, and no guess is made.
    const auto draw = [&](int from) { return randomPivots::draw(*scratch.random, residual, where, from, n); };

    double sum = initialSum;
    int pivot = where && sum > tolerance && maxRank > 0 && n > 0 ? draw(0) : 0;
    Scan scan{sum, pivot, 0, {}};  // the last scan; its runners-up follow exchanges
    int k = 0;
    // Positions a and b exchange their samples, with everything kept by position.
    const auto exchange = [&](int a, int b) {
        std::swap(order[a], order[b]);
        if (where) where[order[a]] = a, where[order[b]] = b;
        std::swap(residual[a], residual[b]);
        std::swap(ahead[a], ahead[b]);
        for (int c = 0; c < k; ++c) std::swap(at(a, c), at(b, c));
        if (scratch.grouped) chiSquare::exchangeGrouped(scratch.grouped, d, a, b);
        for (int i = 0; i < scan.runnerUpCount; ++i)
            if (scan.runnerUp[i] == b) scan.runnerUp[i] = a;
    };
    // Step k's pivot goes to position k, and its diagonal element into the factor.
    const auto placePivot = [&]() {
        if (pivot != k) exchange(pivot, k);
        const double diagonalElement = std::sqrt(residual[k]);
        at(k, k) = diagonalElement;
        return diagonalElement;
    };
    const auto takeScan = [&](const Scan& next) {
        scan = next;
        sum = scan.sum;
        pivot = scan.pivot;
    };

    double entries[maxPivots][rowBlock];
    double* const outs[maxPivots] = {entries[0], entries[1]};
    while (sum > tolerance && k < maxRank && k < n) {
        pollInterrupt();
        const double diagonalElement = placePivot();
        if (k == n - 1) {
            sum = 0.0;
            ++k;
            break;
        }
        for (int c = 0; c < k; ++c) pivotRow[c] = at(k, c);

        // The guess: of the runners-up, the one with the largest residual after this
        // step (the lowest position among equals), by the same operations on the same
        // values as the pass below performs on its row. A guess is worth a column only
        // when a next step can follow.
        int guessed = -1;
        double guessedEntry = 0.0;
        if (!where && k + 2 < n && k + 1 < maxRank) {
            const int pivotSample = order[k];
            double largest = 0.0;
            for (int i = 0; i < scan.runnerUpCount; ++i) {
                const int candidate = scan.runnerUp[i];
                double value;
                double* const out = &value;
                kernel.fillRows(scratch, &pivotSample, 1, candidate, candidate + 1, &out);
                eliminate(level, factor, pivotRow, k, candidate, candidate + 1, &value);
                value /= diagonalElement;
                const double after = residual[candidate] - value * value;
                if (after > largest || (after == largest && after > 0.0 && candidate < guessed)) {
                    largest = after;
                    guessed = candidate;
                    guessedEntry = value;
                }
            }
        }
        const int samples[maxPivots] = {order[k], guessed >= 0 ? order[guessed] : 0};
        if (guessed >= 0) {
            for (int c = 0; c < k; ++c) aheadRow[c] = at(guessed, c);
            aheadRow[k] = guessedEntry;
        }

        // Block by block down the column: kernel entries, elimination, scaling and the
        // residuals; for the guess, its entries with columns 0..k eliminated.
        for (int lo = k + 1; lo < n;) {
            const int hi = blocks::blockEnd(lo, rowBlock - lo % rowBlock, n);
            kernel.fillRows(scratch, samples, guessed >= 0 ? 2 : 1, lo, hi, outs);
            eliminate(level, factor, pivotRow, k, lo, hi, entries[0]);
            if (guessed >= 0) eliminate(level, factor, aheadRow, k, lo, hi, entries[1]);
            for (int j = lo; j < hi; ++j) {
                const double value = entries[0][j - lo] / diagonalElement;
                at(j, k) = value;
                residual[j] -= value * value;
                if (guessed >= 0) ahead[j] = entries[1][j - lo] - value * aheadRow[k];
            }
            lo = hi;
        }
        takeScan(scanResiduals(residual, k + 1, n));
        if (where && sum > tolerance && k + 1 < maxRank && k + 1 < n) pivot = draw(k + 1);
        ++k;

        // The guess was right and the loop goes on: this step's column is the guess's
        // entries, scaled. (k < maxRank and k < n - 1 hold, by the guess's conditions.)
        if (guessed >= 0 && pivot == guessed && sum > tolerance) {
            const double nextDiagonal = placePivot();
            for (int j = k + 1; j < n; ++j) {
                const double value = ahead[j] / nextDiagonal;
                at(j, k) = value;
                residual[j] -= value * value;
            }
            takeScan(scanResiduals(residual, k + 1, n));
            ++k;
        }
    }
    return {k, sum, initialSum};
}

// Puts columns [0, rank) of the factor in column-major order, a panel at a time: the
// panel's whole groups are copied to `panel` (room for panelColumns x the rows of the
// whole groups), then each column is written back from its units and the tail. Columns
// past the rank were never written and stay zero.
inline void arrangeColumnMajor(const Factor& factor, int rank, double* panel) {
    const std::size_t n = static_cast<std::size_t>(factor.n);
    const std::size_t wholeRows = factor.wholeGroups * factorLanes;
    for (int first = 0; first < rank; first += panelColumns) {
        pollInterrupt();
        const int width = factor.panelWidth(first);
        const double* const units = factor.panels + static_cast<std::size_t>(first) * n;
        std::copy(units, units + static_cast<std::size_t>(width) * wholeRows, panel);
        for (int c = first; c < first + width; ++c) {
            double* const column = factor.G + static_cast<std::size_t>(c) * n;
            for (std::size_t group = 0; group < factor.wholeGroups; ++group) {
                const double* unit = panel + (group * width + static_cast<std::size_t>(c - first)) * factorLanes;
                std::copy(unit, unit + factorLanes, column + group * factorLanes);
            }
            for (std::size_t j = wholeRows; j < n; ++j) column[j] = factor.at(static_cast<int>(j), c);
        }
    }
}

// What both modules read from their first four inputs.
struct Request {
    sampleColumns::Columns X;  // full or sparse
    int d;  // features per sample; 0 when there are no samples
    int n;  // samples
    double gamma;
    double tolerance;
    int maxRank;        // truncated toward zero; no step is taken for maxRank <= 0
    int factorColumns;  // maxRank, or 0 when it is negative
    bool randomPivots = false;  // 'random' after the numeric inputs: pivots drawn by residual
    std::uint64_t seed = 0;     // the draws' seed
};

// The pivot rule after the numeric inputs: 'random' and a seed, a whole number from 0
// to 2^53 - 1 (0 when not given). Any other input there, 'greedy' included, is ignored
// as extra inputs always were, so every call made before keeps its result.
inline void readPivotRule(int nrhs, const mxArray* const prhs[], int at, Request& request) {
    if (nrhs <= at || !isCharRow(prhs[at], "random")) return;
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

// Whether less than a third of X is stored (sparse) or not zero (full). A full X is
// first judged by 32 of its columns, so that one without zeros costs little more.
inline bool fewStored(const sampleColumns::Columns& X) {
    const std::size_t elements = static_cast<std::size_t>(X.d) * static_cast<std::size_t>(X.n);
    if (X.sparse) return X.held() * 3 < elements;
    const auto nonZeros = [&X](int j) {
        std::size_t count = 0;
        X.forEachValue(j, [&count](int, double) { ++count; });
        return count;
    };
    const int sampled = std::min(X.n, 32);
    std::size_t count = 0;
    for (int t = 0; t < sampled; ++t) count += nonZeros(static_cast<int>(static_cast<long long>(t) * X.n / sampled));
    if (count * 3 >= static_cast<std::size_t>(X.d) * static_cast<std::size_t>(sampled)) return false;
    count = 0;
    for (int j = 0; j < X.n; ++j) count += nonZeros(j);
    return count * 3 < elements;
}

// A full X's values that are not zero, their rows and the column starts, in one block
// from the host's allocator (returned, to be freed), described by `compact`. A -0 is
// left out like +0: a feature where one sample holds -0 has the term of +0 there.
inline void* compactCopy(const sampleColumns::Columns& X, sampleColumns::Columns& compact) {
    std::size_t count = 0;
    for (int j = 0; j < X.n; ++j) X.forEachValue(j, [&count](int, double) { ++count; });
    const std::size_t bytes = count * (sizeof(double) + sizeof(mwIndex)) + (static_cast<std::size_t>(X.n) + 1) * sizeof(mwIndex);
    void* block = mxCalloc(std::max<std::size_t>(bytes, 1), 1);
    auto* values = static_cast<double*>(block);
    auto* rows = reinterpret_cast<mwIndex*>(values + count);
    mwIndex* starts = rows + count;
    std::size_t k = 0;
    for (int j = 0; j < X.n; ++j) {
        starts[j] = static_cast<mwIndex>(k);
        X.forEachValue(j, [&](int f, double value) {
            rows[k] = static_cast<mwIndex>(f);
            values[k++] = value;
        });
    }
    starts[X.n] = static_cast<mwIndex>(k);
    compact.d = X.d;
    compact.n = X.n;
    compact.sparse = true;
    compact.values = values;
    compact.rows = rows;
    compact.starts = starts;
    return block;
}

// Refuses the call when its outputs in the slots the host provides (G, the pivot order,
// the rank and the ratio) and the work arrays `run` allocates do not fit in memory.
inline void requireRoom(int nlhs, int n, int factorColumns, int columns, std::size_t groupedDoubles,
                        std::size_t panelDoubles) {
    using callMemory::Bytes;
    using callMemory::plus;
    using callMemory::times;
    const Bytes slots = static_cast<Bytes>(std::max(nlhs, 1));
    const Bytes entries = std::max(n, 1);
    Bytes outputs = callMemory::arrayBytes(n, factorColumns, sizeof(double));
    if (slots >= 2) outputs = plus(outputs, callMemory::arrayBytes(1, n, sizeof(double)));
    if (slots >= 3) outputs = plus(outputs, sizeof(double) * (std::min<Bytes>(slots, 4) - 2));
    // residual, ahead and diagonal; the grouped samples; pivotRow and aheadRow; the tail; the panel
    Bytes doubles = plus(times(3, entries), groupedDoubles);
    doubles = plus(doubles, 2 * static_cast<Bytes>(columns) + tailAllocation(columns) + panelDoubles);
    // order, and where for random pivots
    callMemory::requireRoom(outputs, plus(times(doubles, sizeof(double)), times(entries, 2 * sizeof(int))));
}

// Runs the factorisation and fills the output slots the host provides (at least one).
// The work arrays and the grouped copy of the samples come from the host's allocator,
// so that the host reclaims them if it abandons the call in one of the creation calls;
// on return they are freed here. The factor is built in the output itself, so the
// only scratch it needs is its tail and one panel. The large blocks get huge-page
// advice before their first write: their page faults would otherwise cost more than a
// good part of the arithmetic.
template <class Kernel>
void run(int nlhs, mxArray* plhs[], const Request& request, const Kernel& kernel) {
    const int n = request.n;
    const std::size_t entries = static_cast<std::size_t>(n);
    // No more than n steps are taken, so no more than n columns are kept.
    const int columns = std::min(request.factorColumns, n);
    const auto allocate = [](std::size_t count) {
        return static_cast<double*>(mxCalloc(std::max<std::size_t>(count, 1), sizeof(double)));
    };
    const std::size_t panelDoubles =
        static_cast<std::size_t>(std::min(panelColumns, columns)) * (entries / factorLanes) * factorLanes;
    const sampleColumns::Columns& X = request.X;
    skipZeros::Path path = skipZeros::Path::dense;
    if (!skipZeros::requested(path)) path = fewStored(X) ? skipZeros::Path::sparse : skipZeros::Path::dense;
    const bool inPlace = path == skipZeros::Path::sparse;
    const std::size_t groupedDoubles = inPlace ? 0 : chiSquare::groupedAllocation(request.d, n);
    // In place, the scratch grows with the values X stores, not with d x n: a term per
    // stored value, and for a full X its compact copy (values, rows, column starts).
    std::size_t sampleDoubles = groupedDoubles;
    if (inPlace) {
        std::size_t stored = X.held();
        if (!X.sparse) {
            stored = 0;
            for (int j = 0; j < n; ++j) X.forEachValue(j, [&stored](int, double) { ++stored; });
            sampleDoubles = stored * 2 + entries + 1;
        }
        sampleDoubles += stored;
    } else if (X.sparse) {
        sampleDoubles += maxPivots * static_cast<std::size_t>(X.d);
    }
    requireRoom(nlhs, n, request.factorColumns, columns, sampleDoubles, panelDoubles);
    Scratch scratch;
    scratch.residual = allocate(entries);
    scratch.diagonal = allocate(entries);
    scratch.order = static_cast<int*>(mxCalloc(std::max<std::size_t>(entries, 1), sizeof(int)));
    SplitMix64 generator(request.seed);
    if (request.randomPivots) {
        scratch.where = static_cast<int*>(mxCalloc(std::max<std::size_t>(entries, 1), sizeof(int)));
        scratch.random = &generator;
    }
    // X is read in place, merging the two samples' stored features for each entry, when
    // less than a third of it is stored (sparse) or not zero (full, which is compacted
    // first); otherwise through the grouped copy, then no larger than a few times what
    // X holds. MEXTOOLBOX_CHISQ ("sparse" or "dense") forces either way; both give the
    // same bits.
    sampleColumns::Columns compact;
    void* const compactBlock = inPlace && !X.sparse ? compactCopy(X, compact) : nullptr;
    const sampleColumns::Columns& samples = compactBlock ? compact : X;
    scratch.inPlace = inPlace ? &samples : nullptr;
    void* groupedBlock = mxCalloc(std::max<std::size_t>(groupedDoubles, 1), sizeof(double));
    hugepages::adviseHugePages(groupedBlock, groupedDoubles * sizeof(double));
    scratch.grouped = inPlace ? nullptr : chiSquare::alignedGroups(groupedBlock);
    const std::size_t oneSidedCount = inPlace ? samples.held() : 0;
    double* const oneSided = allocate(oneSidedCount);
    for (std::size_t k = 0; k < oneSidedCount; ++k) oneSided[k] = chiSquareTerm(samples.values[k], 0.0);
    scratch.oneSided = oneSided;
    scratch.pivotColumns = allocate(X.sparse && !inPlace ? maxPivots * static_cast<std::size_t>(X.d) : 0);
    scratch.ahead = allocate(entries);
    scratch.pivotRow = allocate(2 * static_cast<std::size_t>(columns));
    scratch.aheadRow = scratch.pivotRow + columns;
    double* const tail = allocate(tailAllocation(columns));
    double* const panel = allocate(panelDoubles);
    hugepages::adviseHugePages(panel, panelDoubles * sizeof(double));

    plhs[0] = mxCreateDoubleMatrix_700(n, request.factorColumns, mxREAL);
    double* const G = mxGetPr(plhs[0]);
    hugepages::adviseHugePages(G, entries * static_cast<std::size_t>(request.factorColumns) * sizeof(double));
    scratch.factor = placeFactor(G, tail, n, columns);
    if (scratch.grouped && !X.sparse) {
        chiSquare::copyGrouped(X.full, request.d, n, scratch.grouped);
    } else if (scratch.grouped) {
        for (int i = 0; i < n; ++i) {
            double* lane = scratch.grouped + chiSquare::groupedPosition(request.d, i, 0);
            X.forEachValue(i, [lane](int f, double value) { lane[static_cast<std::size_t>(f) * chiSquare::lanes] = value; });
        }
    }
    const Outcome outcome =
        factorise(kernel, simd::level(), request.d, n, request.maxRank, request.tolerance, scratch);
    arrangeColumnMajor(scratch.factor, outcome.rank, panel);

    if (nlhs >= 2) {
        plhs[1] = mxCreateUninitNumericMatrix(1, n, mxDOUBLE_CLASS, mxREAL);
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
    if (scratch.where) mxFree(scratch.where);
    mxFree(groupedBlock);
    mxFree(oneSided);
    mxFree(compactBlock);
    mxFree(scratch.pivotColumns);
    mxFree(scratch.ahead);
    mxFree(scratch.pivotRow);
    mxFree(tail);
    mxFree(panel);
}

// The full columns of the pivot samples, for chiSquare::distances: where they lie in a
// full X, written into scratch.pivotColumns from a sparse one (clearPivots puts the
// zeros back).
inline void pivotColumns(const Scratch& scratch, const sampleColumns::Columns& X, const int* samples, int count,
                         const double** xs) {
    for (int u = 0; u < count; ++u) {
        if (!X.sparse) {
            xs[u] = X.column(samples[u]);
        } else {
            double* column = scratch.pivotColumns + static_cast<std::size_t>(u) * X.d;
            X.scatter(samples[u], column);
            xs[u] = column;
        }
    }
}

inline void clearPivots(const Scratch& scratch, const sampleColumns::Columns& X, const int* samples, int count) {
    if (!X.sparse) return;
    for (int u = 0; u < count; ++u) X.clear(samples[u], scratch.pivotColumns + static_cast<std::size_t>(u) * X.d);
}

// The distances of samples a and b of a sparse X read in place, over the features
// before `split` (into first) and from it on (into second), a as the first argument.
// The two columns' stored values are merged in feature order: a feature that only one
// of them stores adds its term against +0 (scratch.oneSided, computed once per value);
// features that neither stores add +0 and are skipped, which keeps every bit.
inline void sparseDistances(const Scratch& scratch, const sampleColumns::Columns& X, int a, int b, int split,
                            double& first, double& second) {
    std::size_t ka = X.begin(a), kb = X.begin(b);
    const std::size_t ea = X.end(a), eb = X.end(b);
    double distance[2] = {0.0, 0.0};
    while (ka < ea && kb < eb) {
        const int fa = X.row(ka), fb = X.row(kb);
        if (fa < fb) {
            distance[fa >= split] += scratch.oneSided[ka++];
        } else if (fb < fa) {
            distance[fb >= split] += scratch.oneSided[kb++];
        } else {
            distance[fa >= split] += chiSquareTerm(X.values[ka++], X.values[kb++]);
        }
    }
    for (; ka < ea; ++ka) distance[X.row(ka) >= split] += scratch.oneSided[ka];
    for (; kb < eb; ++kb) distance[X.row(kb) >= split] += scratch.oneSided[kb];
    first = distance[0];
    second = distance[1];
}

}  // namespace incompleteCholesky
