// Pivoted incomplete Cholesky factorisation of a chi-square kernel matrix that is
// never formed, shared by lrk_hist and lrk_hist_pair, which differ only in their
// kernel (kernelEntries::Kernel). fillRows (below) writes the kernel entries of the
// step's pivot samples with the sample at each position of a block of rows, each
// entry the same bits as it would be on its own. scratch.grouped, unless null, holds
// the samples' features in position order, grouped as chiSquare::distances reads
// them; its samples move with every exchange of positions, so the samples still to be
// pivoted are read with contiguous loads. A sparse X, or a full one of low density, is
// read in place instead (see sparseDistances below): scratch.grouped is then null and
// scratch.order tells which sample is at a position.
//
// The work of a step is cut into blocks of rows; with threads, several blocks run at
// once, each on its own rows, and the pivot is chosen on the calling thread by the
// same scan in the same order, so the factor, the pivots and the rank are the same at
// any thread count.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <utility>

#include "blocks.h"
#include "chiSquare.h"
#include "coreWork.h"
#include "hugePages.h"
#include "kernelEntries.h"
#include "randomPivots.h"
#include "sampleColumns.h"
#include "simd.h"
#include "simdVector.h"
#include "skipZeros.h"
#include "threads.h"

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
    double* G;       // n x columns, column-major once arranged
    double* panels;  // where the panels start: G moved on to a cache line
    double* tail;    // the groups from wholeGroups on, on a cache line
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
        return panels + panel +
               (group * panelWidth(first) + static_cast<std::size_t>(c - first)) * factorLanes;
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
inline std::size_t tailAllocation(int columns) {
    return 2 * factorLanes * static_cast<std::size_t>(columns) + 8;
}

// Kernel columns a pass computes at most: the step's own and a guessed next one.
constexpr int maxPivots = 2;

// The work arrays of one call.
struct Scratch {
    double* residual;  // residual diagonal, by position (n)
    double* ahead;     // the guessed next column before scaling, by position (n)
    int* order;        // sample number at each position (n)
    double* grouped;   // the samples' features, grouped, by position; null when read in place
    const sampleColumns::Columns* inPlace;  // X as read in place (sparse), or null
    const double* oneSided;                 // X read in place: the term of each stored value against +0
    double* pivotColumns;                   // sparse X, grouped: room for maxPivots full columns
    Factor factor;                          // the factor so far, by position
    double* pivotRow;                       // columns 0..k-1 of the factor's row k (factor.columns)
    double* aheadRow;                       // columns 0..k of the guessed next pivot's row (factor.columns)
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

MEX_SIMD_VECTOR_CODE_BEGIN

// The chains on vectors of W lanes, factorLanes / W vectors per group; W = 1 is the
// plain loop.
template <int W>
MEX_SIMD_INLINE void eliminateRunLanes(const double* run, const double* pivotRow, int count, double* value) {
    using V = typename simd::Vector<double, W>::type;
    constexpr int vectors = factorLanes / W;
    V chain[vectors];
    for (int u = 0; u < vectors; ++u) chain[u] = simd::load<V>(value + W * u);
    for (int c = 0; c < count; ++c) {
        const double factor = pivotRow[c];
        for (int u = 0; u < vectors; ++u)
            chain[u] = chain[u] - simd::load<V>(run + c * factorLanes + W * u) * factor;
    }
    for (int u = 0; u < vectors; ++u) simd::store(value + W * u, chain[u]);
}

inline void eliminateRunPlain(const double* run, const double* pivotRow, int count, double* value) {
    eliminateRunLanes<1>(run, pivotRow, count, value);
}

#if MEX_SIMD_X86
__attribute__((target("avx512f"))) inline void eliminateRunAvx512(const double* run, const double* pivotRow,
                                                                  int count, double* value) {
    eliminateRunLanes<8>(run, pivotRow, count, value);
}

__attribute__((target("avx2"))) inline void eliminateRunAvx2(const double* run, const double* pivotRow,
                                                             int count, double* value) {
    eliminateRunLanes<4>(run, pivotRow, count, value);
}
#endif

MEX_SIMD_VECTOR_CODE_END

// Columns 0..k-1 of one group, panel by panel, in column order.
inline void eliminateGroup(RunKernel kernel, const Factor& factor, std::size_t group, const double* pivotRow,
                           int k, double* value) {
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

// The distances of samples a and b of a sparse X read in place, over the features
// before `split` (into first) and from it on (into second), a as the first argument;
// only their stored values are read (scratch.oneSided: each one's term against +0).
inline void sparseDistances(const Scratch& scratch, const sampleColumns::Columns& X, int a, int b, int split,
                            double& first, double& second) {
    kernelEntries::storedDistances(X, scratch.oneSided, a, b, split, first, second);
}

// The step's pivot samples as full columns for chiSquare::distances: where they lie in
// a full X, written into scratch.pivotColumns (slot u) from a sparse one, and cleared
// again when the step ends. Only the calling thread writes them.
struct PivotSamples {
    const Scratch& scratch;
    const sampleColumns::Columns& X;
    int samples[maxPivots] = {};
    const double* xs[maxPivots] = {};
    int count = 0;

    void add(int sample) {
        if (!X.sparse || scratch.grouped == nullptr) {
            xs[count] = X.sparse ? nullptr : X.column(sample);
        } else {
            double* column = scratch.pivotColumns + static_cast<std::size_t>(count) * X.d;
            X.scatter(sample, column);
            xs[count] = column;
        }
        samples[count++] = sample;
    }
    void clear() {
        if (X.sparse && scratch.grouped != nullptr)
            for (int u = 0; u < count; ++u)
                X.clear(samples[u], scratch.pivotColumns + static_cast<std::size_t>(u) * X.d);
        count = 0;
    }
};

// The kernel entries of the first `count` pivot samples with the samples at positions
// [lo, hi) (hi - lo <= rowBlock) into outs[u][j - lo].
inline void fillRows(simd::Level level, const kernelEntries::Kernel& kernel, const Scratch& scratch,
                     const sampleColumns::Columns& X, const PivotSamples& pivots, int count, int lo, int hi,
                     double* const* outs) {
    if (!scratch.grouped) {
        const int split = kernel.firstEnd(X.d);
        for (int u = 0; u < count; ++u)
            for (int j = lo; j < hi; ++j) {
                double first, second;
                sparseDistances(scratch, *scratch.inPlace, pivots.samples[u], scratch.order[j], split, first,
                                second);
                outs[u][j - lo] = kernel.entry(first, second);
            }
        return;
    }
    double second[maxPivots * rowBlock];
    kernelEntries::grouped(level, kernel, pivots.xs, count, scratch.grouped, X.d, lo, hi, outs, second);
}

// Rows [from, n) in blocks that end on multiples of rowBlock: block b of rowBlocks().
struct RowBlocks {
    int from, n;
    std::size_t count() const {
        return from >= n ? 0 : static_cast<std::size_t>((n - 1) / rowBlock - from / rowBlock + 1);
    }
    int lo(std::size_t block) const {
        return block == 0 ? from : (from / rowBlock + static_cast<int>(block)) * rowBlock;
    }
    int hi(std::size_t block) const {
        return std::min(n, (from / rowBlock + static_cast<int>(block) + 1) * rowBlock);
    }
};

// Rows of the factor and entries of `residual` follow positions: when two positions
// exchange their samples, both move. Carrying each residual forward and subtracting
// the new square performs exactly the operations of recomputing it from its row of
// the factor (diagonal, then the squares of columns 0, 1, ... in order), so the bits
// are those of the recomputation. The factor starts zero-filled; factoriseInto
// arranges it column-major afterwards.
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
// way. The blocks of rows of a step may run on several threads; the guess, the
// exchanges and the scan of the residuals run on the calling thread.
inline Outcome factorise(const kernelEntries::Kernel& kernel, const sampleColumns::Columns& X,
                         simd::Level level, int maxRank, double tolerance, const Scratch& scratch,
                         const CoreWork& work, threads::Team& team) {
    const int d = X.d;
    const int n = X.n;
    double* const residual = scratch.residual;
    double* const ahead = scratch.ahead;
    int* const order = scratch.order;
    const Factor& factor = scratch.factor;
    double* const pivotRow = scratch.pivotRow;
    double* const aheadRow = scratch.aheadRow;
    const auto at = [&factor](int j, int c) -> double& { return factor.at(j, c); };

    // A chi-square kernel of a sample with itself is 1; it is never computed.
    double initialSum = 0.0;
    for (int i = 0; i < n; ++i) {
        order[i] = i;
        residual[i] = 1.0;
        initialSum += 1.0;
    }

    int* const where = scratch.where;
    if (where)
        for (int i = 0; i < n; ++i) where[i] = i;
    // Random pivots: every pivot is drawn, the first too, on the calling thread, and no
    // guess is made.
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

    PivotSamples pivots{scratch, X};
    while (sum > tolerance && k < maxRank && k < n) {
        work.pollStop();
        const double diagonalElement = placePivot();
        if (k == n - 1) {
            sum = 0.0;
            ++k;
            break;
        }
        for (int c = 0; c < k; ++c) pivotRow[c] = at(k, c);
        pivots.add(order[k]);

        // The guess: of the runners-up, the one with the largest residual after this
        // step (the lowest position among equals), by the same operations on the same
        // values as the pass below performs on its row. A guess is worth a column only
        // when a next step can follow.
        int guessed = -1;
        double guessedEntry = 0.0;
        if (!where && k + 2 < n && k + 1 < maxRank) {
            double largest = 0.0;
            for (int i = 0; i < scan.runnerUpCount; ++i) {
                const int candidate = scan.runnerUp[i];
                double value;
                double* const out = &value;
                fillRows(level, kernel, scratch, X, pivots, 1, candidate, candidate + 1, &out);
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
        if (guessed >= 0) {
            pivots.add(order[guessed]);
            for (int c = 0; c < k; ++c) aheadRow[c] = at(guessed, c);
            aheadRow[k] = guessedEntry;
        }

        // Block by block down the column: kernel entries, elimination, scaling and the
        // residuals; for the guess, its entries with columns 0..k eliminated.
        const RowBlocks rows{k + 1, n};
        team.forEachBlock(rows.count(), [&](std::size_t block, unsigned) {
            const int lo = rows.lo(block), hi = rows.hi(block);
            double entries[maxPivots][rowBlock];
            double* const outs[maxPivots] = {entries[0], entries[1]};
            fillRows(level, kernel, scratch, X, pivots, guessed >= 0 ? 2 : 1, lo, hi, outs);
            eliminate(level, factor, pivotRow, k, lo, hi, entries[0]);
            if (guessed >= 0) eliminate(level, factor, aheadRow, k, lo, hi, entries[1]);
            for (int j = lo; j < hi; ++j) {
                const double value = entries[0][j - lo] / diagonalElement;
                at(j, k) = value;
                residual[j] -= value * value;
                if (guessed >= 0) ahead[j] = entries[1][j - lo] - value * aheadRow[k];
            }
        });
        pivots.clear();
        takeScan(scanResiduals(residual, k + 1, n));
        if (where && sum > tolerance && k + 1 < maxRank && k + 1 < n) pivot = draw(k + 1);
        ++k;

        // The guess was right and the loop goes on: this step's column is the guess's
        // entries, scaled. (k < maxRank and k < n - 1 hold, by the guess's conditions.)
        if (guessed >= 0 && pivot == guessed && sum > tolerance) {
            const double nextDiagonal = placePivot();
            const RowBlocks next{k + 1, n};
            team.forEachBlock(next.count(), [&](std::size_t block, unsigned) {
                for (int j = next.lo(block); j < next.hi(block); ++j) {
                    const double value = ahead[j] / nextDiagonal;
                    at(j, k) = value;
                    residual[j] -= value * value;
                }
            });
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
inline void arrangeColumnMajor(const Factor& factor, int rank, double* panel, const CoreWork& work) {
    const std::size_t n = static_cast<std::size_t>(factor.n);
    const std::size_t wholeRows = factor.wholeGroups * factorLanes;
    for (int first = 0; first < rank; first += panelColumns) {
        work.pollStop();
        const int width = factor.panelWidth(first);
        const double* const units = factor.panels + static_cast<std::size_t>(first) * n;
        std::copy(units, units + static_cast<std::size_t>(width) * wholeRows, panel);
        for (int c = first; c < first + width; ++c) {
            double* const column = factor.G + static_cast<std::size_t>(c) * n;
            for (std::size_t group = 0; group < factor.wholeGroups; ++group) {
                const double* unit =
                    panel + (group * width + static_cast<std::size_t>(c - first)) * factorLanes;
                std::copy(unit, unit + factorLanes, column + group * factorLanes);
            }
            for (std::size_t j = wholeRows; j < n; ++j) column[j] = factor.at(static_cast<int>(j), c);
        }
    }
}

// How X is read, decided once per call: in place, merging the two samples' stored
// features for each entry, when less than a third of it is stored (sparse) or not zero
// (full, which is compacted first); otherwise through the grouped copy, then no larger
// than a few times what X holds. MEXTOOLBOX_CHISQ ("sparse" or "dense") forces either
// way; both give the same bits. `stored` counts the values read in place: a sparse X's
// stored ones, a full X's that are not zero (counted once, here).
struct Plan {
    bool inPlace;
    std::size_t stored;
};

inline std::size_t nonZeros(const sampleColumns::Columns& X, int j) {
    std::size_t count = 0;
    X.forEachValue(j, [&count](int, double) { ++count; });
    return count;
}

inline Plan planSamples(const sampleColumns::Columns& X) {
    const std::size_t elements = static_cast<std::size_t>(X.d) * static_cast<std::size_t>(X.n);
    const auto countAll = [&X]() {
        std::size_t count = 0;
        for (int j = 0; j < X.n; ++j) count += nonZeros(X, j);
        return count;
    };
    skipZeros::Path path = skipZeros::Path::dense;
    if (skipZeros::requested(path)) {
        if (path == skipZeros::Path::dense) return {false, 0};
        return {true, X.sparse ? X.held() : countAll()};
    }
    if (X.sparse) return {X.held() * 3 < elements, X.held()};
    // A full X is first judged by 32 of its columns, so that one without zeros costs
    // little more.
    const int sampled = std::min(X.n, 32);
    std::size_t count = 0;
    for (int t = 0; t < sampled; ++t)
        count += nonZeros(X, static_cast<int>(static_cast<long long>(t) * X.n / sampled));
    if (count * 3 >= static_cast<std::size_t>(X.d) * static_cast<std::size_t>(sampled)) return {false, 0};
    const std::size_t all = countAll();
    return {all * 3 < elements, all};
}

// Doubles of scratch a call takes besides the factor itself: residual, ahead and order
// (as doubles), pivotRow and aheadRow, the tail, the panel, and the samples (the
// grouped copy; or in place a term per stored value and a full X's compact copy).
inline std::uint64_t scratchDoubles(const sampleColumns::Columns& X, const Plan& plan, int factorColumns) {
    // Counted in 64 bits: in a 32-bit process n near 2^31 makes these counts pass what
    // size_t holds, and the memory check must see them whole to refuse them.
    using Count = std::uint64_t;
    const Count entries = static_cast<Count>(std::max(X.n, 1));
    const int columns = std::min(factorColumns, X.n);
    const Count panelDoubles = static_cast<Count>(std::min(panelColumns, columns)) *
                               (static_cast<Count>(X.n) / factorLanes) * factorLanes;
    Count samples = plan.inPlace ? 0 : static_cast<Count>(chiSquare::groupedAllocation(X.d, X.n));
    if (plan.inPlace) {
        samples = plan.stored;
        if (!X.sparse) samples += static_cast<Count>(plan.stored) * 2 + static_cast<Count>(X.n) + 1;
    } else if (X.sparse) {
        samples += static_cast<Count>(maxPivots) * static_cast<Count>(X.d);
    }
    return 3 * entries + samples + 2 * static_cast<Count>(columns) +
           static_cast<Count>(tailAllocation(columns)) + panelDoubles;
}

// A full X's values that are not zero (plan.stored of them), their rows and the column
// starts, in one block, described by `compact`. A -0 is left out like +0: a feature
// where one sample holds -0 has the term of +0 there.
inline CoreBuffer<double> compactCopy(const sampleColumns::Columns& X, std::size_t count,
                                      sampleColumns::Columns& compact, const CoreWork& work) {
    using sampleColumns::Index;
    CoreBuffer<double> block(work, count * 2 + static_cast<std::size_t>(X.n) + 1);
    double* const values = block.data();
    auto* rows = reinterpret_cast<Index*>(values + count);
    Index* starts = rows + count;
    std::size_t k = 0;
    for (int j = 0; j < X.n; ++j) {
        starts[j] = static_cast<Index>(k);
        X.forEachValue(j, [&](int f, double value) {
            rows[k] = static_cast<Index>(f);
            values[k++] = value;
        });
    }
    starts[X.n] = static_cast<Index>(k);
    compact.d = X.d;
    compact.n = X.n;
    compact.sparse = true;
    compact.values = values;
    compact.rows = rows;
    compact.starts = starts;
    return block;
}

// Writes zeros over `count` doubles from `block` in pieces of 1 MiB, on the threads,
// with a poll after each of the calling thread's pieces: clearing a factor of
// gigabytes takes seconds, and the call must stop within that time when asked.
inline void clearInPieces(double* block, std::size_t count, threads::Team& team) {
    constexpr std::size_t piece = 131072;
    const std::size_t pieces = (count + piece - 1) / piece;
    team.forEachBlock(pieces, [&](std::size_t p, unsigned) {
        const std::size_t start = p * piece;
        std::fill(block + start, block + std::min(count, start + piece), 0.0);
    });
}

// Threads for a factorisation of n samples of d features: a step's rows must add up to
// about 2^18 features (a fraction of a millisecond) before threads pay for their start.
constexpr double threadedStepFeatures = 262144.0;

inline unsigned threadsFor(int n, int d) {
    return threads::forWork(RowBlocks{0, n}.count(),
                            static_cast<double>(n) * std::max(d, 1) >= threadedStepFeatures);
}

// The whole factorisation into G (n x factorColumns, as the host gave it, contents
// undefined; it is cleared here) with the pivot order into pivotOrder (1-based, n
// doubles; null when not asked for). With a seed (not null) the pivots are drawn
// (chisq/randomPivots.h), with n ints more of scratch. The scratch is scratchDoubles(X, plan,
// factorColumns) doubles. Large blocks get huge-page advice before their first write: their page faults would
// otherwise cost more than a good part of the arithmetic.
inline Outcome factoriseInto(const sampleColumns::Columns& X, const Plan& plan,
                             const kernelEntries::Kernel& kernel, double tolerance, int maxRank,
                             int factorColumns, double* G, double* pivotOrder, simd::Level level,
                             const CoreWork& work, unsigned threadCount,
                             const std::uint64_t* seed = nullptr) {
    const int n = X.n;
    const std::size_t entries = static_cast<std::size_t>(n);
    // No more than n steps are taken, so no more than n columns are kept.
    const int columns = std::min(factorColumns, n);
    const auto zeros = [&work](std::size_t count) {
        CoreBuffer<double> buffer(work, std::max<std::size_t>(count, 1));
        std::fill(buffer.data(), buffer.data() + count, 0.0);
        return buffer;
    };
    const std::size_t panelDoubles =
        static_cast<std::size_t>(std::min(panelColumns, columns)) * (entries / factorLanes) * factorLanes;
    // The threads, started once for the whole call.
    threads::Team team(threadCount, work);
    clearInPieces(G, entries * static_cast<std::size_t>(factorColumns), team);

    Scratch scratch;
    CoreBuffer<double> residual(work, std::max<std::size_t>(entries, 1));
    CoreBuffer<int> order(work, std::max<std::size_t>(entries, 1));
    CoreBuffer<double> ahead = zeros(entries);
    scratch.residual = residual.data();
    scratch.order = order.data();
    scratch.ahead = ahead.data();
    CoreBuffer<int> where;
    SplitMix64 generator(seed ? *seed : 0);
    if (seed) {
        where = CoreBuffer<int>(work, std::max<std::size_t>(entries, 1));
        scratch.where = where.data();
        scratch.random = &generator;
    }
    sampleColumns::Columns compact;
    CoreBuffer<double> compactBlock;
    if (plan.inPlace && !X.sparse) compactBlock = compactCopy(X, plan.stored, compact, work);
    const sampleColumns::Columns& samples = plan.inPlace && !X.sparse ? compact : X;
    scratch.inPlace = plan.inPlace ? &samples : nullptr;
    const std::size_t groupedDoubles = plan.inPlace ? 0 : chiSquare::groupedAllocation(X.d, n);
    CoreBuffer<double> groupedBlock(work, std::max<std::size_t>(groupedDoubles, 1));
    hugepages::adviseHugePages(groupedBlock.data(), groupedDoubles * sizeof(double));
    scratch.grouped = plan.inPlace ? nullptr : chiSquare::alignedGroups(groupedBlock.data());
    const std::size_t oneSidedCount = plan.inPlace ? samples.held() : 0;
    CoreBuffer<double> oneSided(work, std::max<std::size_t>(oneSidedCount, 1));
    if (plan.inPlace) kernelEntries::oneSidedTerms(samples, oneSided.data());
    scratch.oneSided = oneSided.data();
    CoreBuffer<double> pivotColumns =
        zeros(X.sparse && !plan.inPlace ? maxPivots * static_cast<std::size_t>(X.d) : 0);
    scratch.pivotColumns = pivotColumns.data();
    CoreBuffer<double> rows = zeros(2 * static_cast<std::size_t>(columns));
    scratch.pivotRow = rows.data();
    scratch.aheadRow = scratch.pivotRow + columns;
    CoreBuffer<double> tail = zeros(tailAllocation(columns));
    CoreBuffer<double> panel(work, std::max<std::size_t>(panelDoubles, 1));
    hugepages::adviseHugePages(panel.data(), panelDoubles * sizeof(double));
    scratch.factor = placeFactor(G, tail.data(), n, columns);

    // The grouped copy, a run of groups at a time on the threads. A sparse X writes only
    // its stored values, so its groups are cleared first; a full X's only need their
    // lanes past n cleared, in the last group.
    if (scratch.grouped) {
        double* const grouped = scratch.grouped;
        const int d = X.d;
        constexpr int samplesPerPiece = 4096;
        const std::size_t pieces = (entries + samplesPerPiece - 1) / samplesPerPiece;
        team.forEachBlock(pieces, [&](std::size_t p, unsigned) {
            const int first = static_cast<int>(p) * samplesPerPiece;
            const int end = std::min(n, first + samplesPerPiece);
            double* const from = grouped + chiSquare::groupedPosition(d, first, 0);
            const std::size_t size = chiSquare::groupedSize(d, end - first);
            if (X.sparse || end % chiSquare::lanes != 0) std::fill(from, from + size, 0.0);
            if (!X.sparse) {
                chiSquare::copyGrouped(X.column(first), d, end - first, from);
            } else {
                for (int i = first; i < end; ++i) {
                    double* lane = grouped + chiSquare::groupedPosition(d, i, 0);
                    X.forEachValue(i, [lane](int f, double value) {
                        lane[static_cast<std::size_t>(f) * chiSquare::lanes] = value;
                    });
                }
            }
        });
    }
    const Outcome outcome = factorise(kernel, samples, level, maxRank, tolerance, scratch, work, team);
    arrangeColumnMajor(scratch.factor, outcome.rank, panel.data(), work);
    if (pivotOrder)
        for (int i = 0; i < n; ++i) pivotOrder[i] = scratch.order[i] + 1;
    return outcome;
}

}  // namespace incompleteCholesky
