#include "affinityCore.h"

#include "exponential.h"
#include "exponentialLanes.h"
#include "glibcVersions.h"
#include "threads.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

namespace affinity {

namespace {

// Sum over the components, in order from 0.0, of the squared differences. The same
// bits for (a, b) and (b, a): the differences change sign only, their squares do not.
inline double squaredDistance(const double* a, const double* b) {
    double s = 0.0;
    for (int t = 0; t < featureLength; ++t) {
        const double d = a[t] - b[t];
        s = s + d * d;
    }
    return s;
}

// exp(-700) is about 1e-304, far above the smallest positive double, and exp(-800)
// about 4e-348, far below half of it.
constexpr double surelyPositive = 700.0;
constexpr double surelyZero = 800.0;

// Whether exp(-s) > 0, without the exponential where the answer is certain. The
// border zone, and NaN, ask exp itself, so this agrees with the filling pass pair for
// pair.
inline bool weightIsPositive(double s) {
    if (s <= surelyPositive) return true;
    if (s > surelyZero) return false;
    return mexmath::exp(-s) > 0.0;
}

// A pixel with a colour that is not finite is part of no kept pair: its differences
// with any pixel are infinite or NaN, and so is s.
inline bool coloursFinite(const double* f) {
    return std::isfinite(f[0]) && std::isfinite(f[1]) && std::isfinite(f[2]);
}

// One end of a clipped window: grid rows (or columns) max(0, c - R) to
// min(c + R, size - 1). In 64 bits, since c + R can pass the 32-bit range.
struct Span {
    int begin, end;  // both included
    std::int64_t size() const { return end - begin + 1; }
};

inline Span windowSpan(int centre, int R, int size) {
    const std::int64_t begin = std::max<std::int64_t>(0, std::int64_t(centre) - R);
    const std::int64_t end = std::min<std::int64_t>(std::int64_t(centre) + R, size - 1);
    return {static_cast<int>(begin), static_cast<int>(end)};
}

// Pair evaluations per block: small enough that the calling thread polls often and
// threads share the work evenly, large enough that handing out blocks costs nothing.
constexpr std::int64_t pairsPerBlock = std::int64_t(1) << 14;
// Calls with fewer pair evaluations stay on the calling thread.
constexpr std::int64_t pairsForThreads = std::int64_t(1) << 17;

// Pair evaluations a block may hold at most, so that the calling thread still polls
// every few milliseconds.
constexpr std::int64_t mostPairsPerBlock = std::int64_t(1) << 22;

struct Blocks {
    std::int64_t pixels;  // per block
    std::size_t count;
    std::int64_t evaluations;  // an upper bound on the pairs the loops look at
};

// A block also spans 4R lines of the grid (grid rows in the triplets' order) where
// that stays within mostPairsPerBlock: a weight is copied from the other order of its
// pair only when both lie in one block (on several threads), and that pair lies at
// most R lines back. In the columns' order it spans 8R grid columns: a block that
// starts afresh on another thread makes the weights of up to 3R grid columns beside it
// (see the streamed columns below).
Blocks blocksOf(const FeatureGrid& grid, int R, Order order) {
    const std::int64_t n = grid.pixels();
    if (n == 0 || R == 0) return {1, 0, 0};
    const std::int64_t side = 2 * std::int64_t(R) + 1;
    const std::int64_t window = std::min(side * side, n);
    const std::int64_t line = order == Order::gridRows ? grid.columns : grid.rows;
    const std::int64_t fewest = std::max<std::int64_t>(1, pairsPerBlock / window);
    const std::int64_t most = std::max<std::int64_t>(fewest, mostPairsPerBlock / window);
    const std::int64_t span = (order == Order::gridRows ? 4 : 8) * std::int64_t(R);
    const std::int64_t lines = line > most / span ? most : line * span;
    const std::int64_t pixels = std::min(std::max(fewest, lines), most);
    const std::int64_t evaluations = window > std::numeric_limits<std::int64_t>::max() / n
                                         ? std::numeric_limits<std::int64_t>::max()
                                         : window * n;
    return {pixels, static_cast<std::size_t>((n + pixels - 1) / pixels), evaluations};
}

unsigned threadsFor(const Blocks& blocks, const Options& options) {
    if (options.threads != 0)
        return blocks.count < options.threads ? std::max<unsigned>(1, static_cast<unsigned>(blocks.count))
                                              : options.threads;
    return threads::forWork(blocks.count, blocks.evaluations >= pairsForThreads);
}

// Pixel `p` of a block's range, as grid row and column, in the order of the output.
inline void gridPosition(std::int64_t p, Order order, const FeatureGrid& grid, int& i, int& j) {
    if (order == Order::gridRows) {
        i = static_cast<int>(p / grid.columns);
        j = static_cast<int>(p % grid.columns);
    } else {
        i = static_cast<int>(p % grid.rows);
        j = static_cast<int>(p / grid.rows);
    }
}

// The number of pairs when every pair is kept: each pixel with every other pixel of
// its clipped window.
std::int64_t countAllPairs(int L, int M, int R) {
    std::int64_t rowPairs = 0, columnPairs = 0;
    for (int i = 0; i < L; ++i) rowPairs += windowSpan(i, R, L).size();
    for (int j = 0; j < M; ++j) columnPairs += windowSpan(j, R, M).size();
    return rowPairs * columnPairs - static_cast<std::int64_t>(L) * M;
}

// A bound on the colour part of s for any pair: for each colour component the square
// of its range over the grid; NaN when a colour is not finite.
double colourBound(const FeatureGrid& grid) {
    const std::int64_t pixels = grid.pixels();
    double low[3], high[3];
    for (int p = 0; p < 3; ++p) low[p] = high[p] = grid.values[p];
    for (std::int64_t pixel = 0; pixel < pixels; ++pixel) {
        const double* f = grid.values + pixel * featureLength;
        if (!coloursFinite(f)) return std::numeric_limits<double>::quiet_NaN();
        for (int p = 0; p < 3; ++p) {
            low[p] = std::min(low[p], f[p]);
            high[p] = std::max(high[p], f[p]);
        }
    }
    double bound = 0.0;
    for (int p = 0; p < 3; ++p) bound += (high[p] - low[p]) * (high[p] - low[p]);
    return bound;
}

// The half-width within which every pair is kept, given the colour bound: the position
// terms of a window of that reach add at most 2 * (r * 0.001)^2, and the whole bound
// stays at or below surelyPositive. Rounding in the module's sum adds a few parts in
// 2^53 at most, far inside the margin between 700 and the true border near 745.13.
int sureRadius(double bound, int L, int M, int R) {
    if (!(bound <= surelyPositive)) return 0;
    const double rowReach = static_cast<double>(std::min(R, L - 1)) * positionScale;
    const double columnReach = static_cast<double>(std::min(R, M - 1)) * positionScale;
    if (bound + rowReach * rowReach + columnReach * columnReach <= surelyPositive) return R;
    const double reach = std::floor(std::sqrt((surelyPositive - bound) / 2.0) / positionScale) - 1.0;
    return reach <= 0.0 ? 0 : std::min(R, static_cast<int>(reach));
}

// The kept neighbours of pixel (i, j), each pair decided by its distance.
std::int64_t countKept(const FeatureGrid& grid, int R, int i, int j) {
    const double* f = grid.at(i, j);
    if (!coloursFinite(f)) return 0;
    const Span rows = windowSpan(i, R, grid.rows), columns = windowSpan(j, R, grid.columns);
    std::int64_t kept = 0;
    for (int i2 = rows.begin; i2 <= rows.end; ++i2) {
        const double* neighbour = grid.at(i2, columns.begin);
        for (int j2 = columns.begin; j2 <= columns.end; ++j2, neighbour += featureLength)
            if (!(i2 == i && j2 == j) && weightIsPositive(squaredDistance(f, neighbour))) ++kept;
    }
    return kept;
}

}  // namespace

std::uint64_t planBytes(const FeatureGrid& grid, int radius, Order order) {
    return (static_cast<std::uint64_t>(blocksOf(grid, radius, order).count) + 1) * sizeof(std::int64_t);
}

Plan planPairs(const FeatureGrid& grid, int radius, Order order, std::int64_t limit, const Options& options,
               const CoreWork& work) {
    Plan plan;
    plan.radius = radius;
    const Blocks blocks = blocksOf(grid, radius, order);
    plan.blockPixels = blocks.pixels;
    plan.blocks = blocks.count;
    const int L = grid.rows, M = grid.columns, R = radius;
    if (blocks.count == 0) {
        plan.blockStart = CoreBuffer<std::int64_t>(work, 1);
        plan.blockStart[0] = 0;
        return plan;
    }
    if (!options.countEachPair) {
        const int sure = sureRadius(colourBound(grid), L, M, R);
        if (sure == R) {
            plan.everyPairKept = true;
            plan.count = countAllPairs(L, M, R);
        } else if (sure > 0 && countAllPairs(L, M, sure) > limit) {
            plan.count = countAllPairs(L, M, sure);  // kept for certain, and already too many
        }
        if (plan.count > limit) {
            plan.overLimit = true;
            return plan;
        }
    }

    plan.blockStart = CoreBuffer<std::int64_t>(work, blocks.count + 1);
    std::int64_t* counts = plan.blockStart.data() + 1;
    const std::int64_t n = grid.pixels();
    std::atomic<std::int64_t> total{0};
    std::atomic<bool> over{false};
    threads::forEachBlock(threadsFor(blocks, options), blocks.count, work, [&](std::size_t block, unsigned) {
        const std::int64_t begin = static_cast<std::int64_t>(block) * blocks.pixels;
        const std::int64_t end = std::min(n, begin + blocks.pixels);
        std::int64_t count = 0;
        if (over.load(std::memory_order_relaxed)) return;
        for (std::int64_t p = begin; p < end; ++p) {
            int i, j;
            gridPosition(p, order, grid, i, j);
            count += plan.everyPairKept ? windowSpan(i, R, L).size() * windowSpan(j, R, M).size() - 1
                                        : countKept(grid, R, i, j);
            if (count > limit) break;
        }
        counts[block] = count;
        if (total.fetch_add(count) + count > limit) over.store(true);
    });
    if (over.load()) {
        plan.overLimit = true;
        plan.count = total.load();
        return plan;
    }
    plan.blockStart[0] = 0;
    for (std::size_t block = 0; block < blocks.count; ++block)
        plan.blockStart[block + 1] += plan.blockStart[block];
    plan.count = plan.blockStart[blocks.count];
    return plan;
}

std::uint64_t tripletScratchBytes(const FeatureGrid& grid, const Plan& plan) {
    if (!plan.everyPairKept) return 0;
    return (static_cast<std::uint64_t>(grid.rows) + 1) * sizeof(std::int64_t) +
           static_cast<std::uint64_t>(grid.columns) * (sizeof(std::int64_t) + sizeof(Span)) +
           sizeof(std::int64_t);
}

// When every pair is kept, positions in the output are known in advance, and the two
// orders of a pair have the same weight to the bit, so a pair whose second pixel
// comes first in the enumeration copies the weight stored with that pixel as first
// pixel, when that triplet lies in the same block (written by the same thread before):
// half the exponentials.
void fillTriplets(const FeatureGrid& grid, const Plan& plan, const Triplets& out, const Options& options,
                  const CoreWork& work) {
    const int L = grid.rows, M = grid.columns, R = plan.radius;
    if (plan.count == 0) return;
    // Per grid row i: its first triplet. Per grid column j: the window columns of the
    // pixels left of it, and its own window. Pixel (i, j) then starts at
    // rowStart[i] + rows(i) * columnsBefore[j] - j.
    CoreBuffer<std::int64_t> rowStart, columnsBefore;
    CoreBuffer<Span> columnSpan;
    if (plan.everyPairKept) {
        rowStart = CoreBuffer<std::int64_t>(work, static_cast<std::size_t>(L) + 1);
        columnsBefore = CoreBuffer<std::int64_t>(work, static_cast<std::size_t>(M) + 1);
        columnSpan = CoreBuffer<Span>(work, static_cast<std::size_t>(M));
        columnsBefore[0] = 0;
        for (int j = 0; j < M; ++j) {
            columnSpan[j] = windowSpan(j, R, M);
            columnsBefore[j + 1] = columnsBefore[j] + columnSpan[j].size();
        }
        rowStart[0] = 0;
        for (int i = 0; i < L; ++i)
            rowStart[i + 1] = rowStart[i] + windowSpan(i, R, L).size() * columnsBefore[M] - M;
    }
    const std::int64_t n = grid.pixels();
    const Blocks blocks{plan.blockPixels, plan.blocks, static_cast<std::int64_t>(plan.count)};
    const unsigned threadCount = threadsFor(blocks, options);
    threads::forEachBlock(threadCount, plan.blocks, work, [&](std::size_t block, unsigned) {
        const std::int64_t begin = static_cast<std::int64_t>(block) * plan.blockPixels;
        const std::int64_t end = std::min(n, begin + plan.blockPixels);
        // On one thread every earlier triplet is written already.
        const std::int64_t mirrorFrom = threadCount == 1 ? 0 : plan.blockStart[block];
        std::int64_t k = plan.blockStart[block];
        for (std::int64_t p = begin; p < end; ++p) {
            const int i = static_cast<int>(p / M), j = static_cast<int>(p % M);
            const double* f = grid.at(i, j);
            if (!plan.everyPairKept && !coloursFinite(f)) continue;
            const Span rows = windowSpan(i, R, L);
            const Span columns = plan.everyPairKept ? columnSpan[j] : windowSpan(j, R, M);
            const double firstIndex = static_cast<double>(i + static_cast<std::int64_t>(j) * L);
            for (int i2 = rows.begin; i2 <= rows.end; ++i2) {
                const double* neighbour = grid.at(i2, columns.begin);
                if (plan.everyPairKept) {
                    // Where (i2, j2), as first pixel, stored its pair with (i, j) when it
                    // comes first: its own entry is skipped, hence the - 1.
                    const Span rows2 = windowSpan(i2, R, L);
                    const std::int64_t mirrorBase = rowStart[i2] + j - 1;
                    const int mirroredEnd = i2 < i ? columns.end : i2 == i ? j - 1 : columns.begin - 1;
                    for (int j2 = columns.begin; j2 <= columns.end; ++j2, neighbour += featureLength) {
                        if (i2 == i && j2 == j) continue;
                        if (out.weight) {
                            std::int64_t mirror = -1;
                            if (j2 <= mirroredEnd) {
                                const Span columns2 = columnSpan[j2];
                                mirror = mirrorBase + rows2.size() * columnsBefore[j2] - j2 +
                                         (i - rows2.begin) * columns2.size() - columns2.begin;
                            }
                            out.weight[k] = mirror >= mirrorFrom
                                                ? out.weight[mirror]
                                                : mexmath::exp(-squaredDistance(f, neighbour));
                        }
                        if (out.first) out.first[k] = firstIndex;
                        if (out.second)
                            out.second[k] = static_cast<double>(i2 + static_cast<std::int64_t>(j2) * L);
                        ++k;
                    }
                } else {
                    for (int j2 = columns.begin; j2 <= columns.end; ++j2, neighbour += featureLength) {
                        if (i2 == i && j2 == j) continue;
                        const double s = squaredDistance(f, neighbour);
                        double w = 0.0;
                        if (out.weight) {
                            w = mexmath::exp(-s);
                            if (!(w > 0.0)) continue;
                            out.weight[k] = w;
                        } else if (!weightIsPositive(s)) {
                            continue;
                        }
                        if (out.first) out.first[k] = firstIndex;
                        if (out.second)
                            out.second[k] = static_cast<double>(i2 + static_cast<std::int64_t>(j2) * L);
                        ++k;
                    }
                }
            }
        }
    });
}

namespace {

// ---- Columns, the cursor way: for windows too wide to stream (see below) ----

// Column c's rows come in increasing pixel index: window column j2 by window column,
// rows within each. A neighbour p < c of the same block has its column filled already,
// and its pair with c, if kept, is the next value there past the rows already taken
// (cursor[p]): columns are filled in increasing order, and the pairs are symmetric to
// the bit. Other neighbours get their exponential.
void fillColumnsByCursor(const FeatureGrid& grid, const Plan& plan, const Columns& out, double* degrees,
                         unsigned threadCount, const CoreWork& work) {
    const int L = grid.rows, M = grid.columns, R = plan.radius;
    const std::int64_t n = grid.pixels();
    CoreBuffer<std::size_t> cursor(work, static_cast<std::size_t>(n));
    threads::forEachBlock(threadCount, plan.blocks, work, [&](std::size_t block, unsigned) {
        const std::int64_t begin = static_cast<std::int64_t>(block) * plan.blockPixels;
        const std::int64_t end = std::min(n, begin + plan.blockPixels);
        // On one thread every earlier column is filled already.
        const std::int64_t mirrorFrom = threadCount == 1 ? 0 : begin;
        std::size_t k = static_cast<std::size_t>(plan.blockStart[block]);
        for (std::int64_t c = begin; c < end; ++c) {
            const int i = static_cast<int>(c % L), j = static_cast<int>(c / L);
            const double* f = grid.at(i, j);
            out.starts[c] = k;
            cursor[c] = k;
            if (coloursFinite(f)) {
                const Span rows = windowSpan(i, R, L), columns = windowSpan(j, R, M);
                for (int j2 = columns.begin; j2 <= columns.end; ++j2) {
                    for (int i2 = rows.begin; i2 <= rows.end; ++i2) {
                        if (i2 == i && j2 == j) {
                            cursor[c] = k;
                            continue;
                        }
                        const std::int64_t p = i2 + static_cast<std::int64_t>(j2) * L;
                        double w;
                        if (p < c && p >= mirrorFrom) {
                            const std::size_t at = cursor[p];
                            if (at >= out.starts[p + 1] || out.rows[at] != static_cast<std::size_t>(c))
                                continue;
                            w = out.values[at];
                            cursor[p] = at + 1;
                        } else {
                            w = mexmath::exp(-squaredDistance(f, grid.at(i2, j2)));
                            if (!(w > 0.0)) continue;
                        }
                        out.rows[k] = static_cast<std::size_t>(p);
                        out.values[k] = w;
                        ++k;
                    }
                }
            }
            if (degrees) {
                double d = 0.0;
                for (std::size_t t = out.starts[c]; t < k; ++t) d = d + out.values[t];
                degrees[c] = d;
            }
        }
    });
    out.starts[n] = static_cast<std::size_t>(plan.count);
}

// Turns filled columns into the normalised affinity in place, dropping the products
// that underflow to 0 and closing the columns up.
void normalizeFilledColumns(std::int64_t pixels, const Columns& out, const double* degrees,
                            const Options& options, const CoreWork& work) {
    CoreBuffer<double> scale(work, static_cast<std::size_t>(pixels));
    for (std::int64_t c = 0; c < pixels; ++c) scale[c] = 1.0 / std::sqrt(degrees[c]);
    const std::int64_t stored = static_cast<std::int64_t>(out.starts[pixels]);
    const std::int64_t perBlock = std::max<std::int64_t>(
        1, pairsPerBlock * 4 / std::max<std::int64_t>(1, stored / std::max<std::int64_t>(1, pixels)));
    const Blocks blocks{perBlock, static_cast<std::size_t>((pixels + perBlock - 1) / perBlock), stored};
    std::atomic<bool> underflow{false};
    threads::forEachBlock(threadsFor(blocks, options), blocks.count, work, [&](std::size_t block, unsigned) {
        const std::int64_t begin = static_cast<std::int64_t>(block) * perBlock;
        const std::int64_t end = std::min(pixels, begin + perBlock);
        bool zero = false;
        for (std::int64_t c = begin; c < end; ++c)
            for (std::size_t t = out.starts[c]; t < out.starts[c + 1]; ++t) {
                out.values[t] = out.values[t] * (scale[out.rows[t]] * scale[c]);
                zero = zero || out.values[t] == 0.0;
            }
        if (zero) underflow.store(true);
    });
    if (!underflow.load()) return;
    std::size_t kept = 0, start = 0;
    for (std::int64_t c = 0; c < pixels; ++c) {
        const std::size_t end = out.starts[c + 1];
        out.starts[c] = kept;
        for (std::size_t t = start; t < end; ++t)
            if (out.values[t] != 0.0) {
                out.rows[kept] = out.rows[t];
                out.values[kept] = out.values[t];
                ++kept;
            }
        start = end;
    }
    out.starts[pixels] = kept;
}

// ---- Columns, streamed ----
//
// The grid is walked one grid column j at a time (L consecutive pixel indices). For
// each forward offset (a, b) of the window, b > 0 or b == 0 < a, a line holds the
// weights of the pairs (i, j)-(i + a, j + b) for every i, 0 where the pair is not kept
// or does not exist: the features are copied into lines of one component each, so the
// distances and exponentials run on whole vectors. A backward pair of (i, j) is the
// forward pair of its other pixel, read from that pixel's grid column's lines: each
// weight is computed once. Lines are kept for the last grid columns in a ring; the
// column sums d run down the lines in the columns' row order, on vectors too (adding
// the zeros of pairs not kept leaves a sum of non-negative values unchanged). Then each
// pixel's column of the output is written from the lines in one sweep. N needs d of
// the neighbours up to Rb grid columns ahead, so with `normalized` a grid column is
// written Rb columns after its lines are made, while they are still in cache.

constexpr int streamLanes = 8;                                      // the widest vector path
constexpr std::uint64_t mostStreamBytes = std::uint64_t(32) << 20;  // per thread

struct StreamShape {
    int L = 0, M = 0;
    int Ra = 0, Rb = 0;  // the reach along a grid column (i) and across grid columns (j)
    int forward = 0;     // forward offsets: Ra + Rb * (2 Ra + 1)
    int lag = 0;         // grid columns from making a column's lines to writing it
    int depth = 0;       // grid columns of lines held
    int sumDepth = 0;    // grid columns of sums (and scales) held
    int pad = 0;         // doubles before and after each line's L
    std::size_t stride = 0;

    StreamShape(const FeatureGrid& grid, int R, bool normalized) {
        L = grid.rows, M = grid.columns;
        Ra = std::min(R, L - 1), Rb = std::min(R, M - 1);
        forward = Ra + Rb * (2 * Ra + 1);
        lag = normalized ? Rb : 0;
        depth = Rb + 1 + lag;
        sumDepth = normalized ? 2 * Rb + 1 : 1;
        pad = Ra + streamLanes;
        stride = static_cast<std::size_t>(L) + 2 * static_cast<std::size_t>(pad);
    }
    // The doubles of the lines, the features and the sums, then the bytes of one
    // sweep's terms.
    std::uint64_t lineDoubles() const { return static_cast<std::uint64_t>(depth) * forward * stride; }
    std::uint64_t featureDoubles() const {
        return static_cast<std::uint64_t>(Rb + 1) * featureLength * stride;
    }
    std::uint64_t sumDoubles() const { return 2 * static_cast<std::uint64_t>(sumDepth) * stride; }
    std::uint64_t terms() const { return static_cast<std::uint64_t>(2 * Rb + 1) * (2 * Ra + 1); }
    std::uint64_t bytes() const {
        return (lineDoubles() + featureDoubles() + sumDoubles() + 3 * terms() * streamLanes) *
                   sizeof(double) +
               terms() * (2 * sizeof(const double*) + sizeof(std::int64_t));
    }
    // Offset (a, b)'s line index, forward offsets only.
    int offsetIndex(int a, int b) const { return b == 0 ? a - 1 : Ra + (b - 1) * (2 * Ra + 1) + (a + Ra); }
};

// The scratch of one thread, and where its walk stands. Lines hold index i at
// line[pad + i]; every value outside the pairs that exist is 0, pads included.
struct Stream {
    const StreamShape* shape = nullptr;
    CoreBuffer<double> lines, features, sums;
    CoreBuffer<const double*> termLines, termScales;
    CoreBuffer<std::int64_t> termRows;
    CoreBuffer<double> group;       // one group of pixels' values term by term, then staged in order
    std::int64_t next = 0;          // the next grid column to make
    std::int64_t validFrom = 0;     // the first grid column made since the walk began
    std::int64_t featuresNext = 0;  // the next grid column whose features to copy

    Stream(const StreamShape& s, const CoreWork& work)
        : shape(&s),
          lines(work, s.lineDoubles()),
          features(work, s.featureDoubles()),
          sums(work, s.sumDoubles()),
          termLines(work, s.terms()),
          termScales(work, s.terms()),
          termRows(work, s.terms()),
          group(work, 3 * s.terms() * streamLanes) {
        std::fill(lines.data(), lines.data() + lines.size(), 0.0);
        std::fill(features.data(), features.data() + features.size(), 0.0);
        std::fill(sums.data(), sums.data() + sums.size(), 0.0);
    }
    double* line(std::int64_t column, int offset) const {
        return lines.data() +
               (static_cast<std::size_t>(column % shape->depth) * shape->forward + offset) * shape->stride +
               shape->pad;
    }
    double* feature(std::int64_t column, int component) const {
        return features.data() +
               (static_cast<std::size_t>(column % (shape->Rb + 1)) * featureLength + component) *
                   shape->stride +
               shape->pad;
    }
    double* degrees(std::int64_t column) const {
        return sums.data() + static_cast<std::size_t>(column % shape->sumDepth) * shape->stride + shape->pad;
    }
    double* scales(std::int64_t column) const {
        return sums.data() +
               (static_cast<std::size_t>(shape->sumDepth) + column % shape->sumDepth) * shape->stride +
               shape->pad;
    }
};

MEX_SIMD_VECTOR_CODE_BEGIN

// line[i] = exp(-s) for i in [lo, hi), s the squared distance between the features of
// `first` at i and of `second` at i (already shifted by a), summed in component order
// from 0.0; 0 where the weight is not > 0. Vectors may run past hi into the pads.
template <int W>
MEX_SIMD_INLINE void weightLine(const double* const first[featureLength],
                                const double* const second[featureLength], double* line, int lo, int hi) {
    using D = typename simd::Vector<double, W>::type;
    for (int i = lo; i < hi; i += W) {
        D s = D{} + 0.0;
        for (int t = 0; t < featureLength; ++t) {
            const D d = simd::load<D>(first[t] + i) - simd::load<D>(second[t] + i);
            s = s + d * d;
        }
        D w;
        mexmath::expLanes<W>(w, -s);
        simd::store(line + i, w > 0.0 ? w : D{});
    }
}

// sum[i] = the terms' lines at i added in order from 0.0, for i in [0, L) (and into the pads).
template <int W>
MEX_SIMD_INLINE void sumLines(const double* const* terms, int count, double* sum, int L) {
    using D = typename simd::Vector<double, W>::type;
    for (int i = 0; i < L; i += W) {
        D d = D{} + 0.0;
        for (int t = 0; t < count; ++t) d = d + simd::load<D>(terms[t] + i);
        simd::store(sum + i, d);
    }
}

#if MEX_EXP_LANES
__attribute__((target("avx2,fma"))) void weightLineAvx2(const double* const first[featureLength],
                                                        const double* const second[featureLength],
                                                        double* line, int lo, int hi) {
    weightLine<4>(first, second, line, lo, hi);
}
__attribute__((target("avx512f"))) void weightLineAvx512(const double* const first[featureLength],
                                                         const double* const second[featureLength],
                                                         double* line, int lo, int hi) {
    weightLine<8>(first, second, line, lo, hi);
}
__attribute__((target("avx2,fma"))) void sumLinesAvx2(const double* const* terms, int count, double* sum,
                                                      int L) {
    sumLines<4>(terms, count, sum, L);
}
__attribute__((target("avx512f"))) void sumLinesAvx512(const double* const* terms, int count, double* sum,
                                                       int L) {
    sumLines<8>(terms, count, sum, L);
}
#endif

void weightLineOn(simd::Level level, const double* const first[featureLength],
                  const double* const second[featureLength], double* line, int lo, int hi) {
#if MEX_EXP_LANES
    if (level == simd::Level::avx512) return weightLineAvx512(first, second, line, lo, hi);
    if (level == simd::Level::avx2) return weightLineAvx2(first, second, line, lo, hi);
#endif
    (void)level;  // read only where the build has the vector paths
    weightLine<1>(first, second, line, lo, hi);
}

void sumLinesOn(simd::Level level, const double* const* terms, int count, double* sum, int L) {
#if MEX_EXP_LANES
    if (level == simd::Level::avx512) return sumLinesAvx512(terms, count, sum, L);
    if (level == simd::Level::avx2) return sumLinesAvx2(terms, count, sum, L);
#endif
    (void)level;  // read only where the build has the vector paths
    sumLines<1>(terms, count, sum, L);
}

// The window's offsets (a, b) of grid column j in the order of a column's rows (b,
// then a), the pixel itself left out: the line that holds each pair's weight (shifted
// so that index i is pixel (i, j)'s pair), the scales of the other pixels and the row
// index less i. Returns the count.
int windowTerms(const Stream& stream, std::int64_t j, bool withScales) {
    const StreamShape& s = *stream.shape;
    int count = 0;
    for (int b = -s.Rb; b <= s.Rb; ++b) {
        const std::int64_t j2 = j + b;
        if (j2 < 0 || j2 >= s.M) continue;
        for (int a = -s.Ra; a <= s.Ra; ++a) {
            if (a == 0 && b == 0) continue;
            const bool forward = b > 0 || (b == 0 && a > 0);
            stream.termLines[count] =
                forward ? stream.line(j, s.offsetIndex(a, b)) : stream.line(j2, s.offsetIndex(-a, -b)) + a;
            if (withScales) stream.termScales[count] = stream.scales(j2) + a;
            stream.termRows[count] = a + j2 * s.L;
            ++count;
        }
    }
    return count;
}

// Makes grid column j's lines and, once its backward lines exist, its sums and scales.
void makeColumn(Stream& stream, const FeatureGrid& grid, std::int64_t j, bool normalized, simd::Level level) {
    const StreamShape& s = *stream.shape;
    for (; stream.featuresNext <= std::min<std::int64_t>(s.M - 1, j + s.Rb); ++stream.featuresNext) {
        const std::int64_t x = stream.featuresNext;
        double* to[featureLength];
        for (int t = 0; t < featureLength; ++t) to[t] = stream.feature(x, t);
        for (int i = 0; i < s.L; ++i) {
            const double* f = grid.at(i, static_cast<int>(x));
            for (int t = 0; t < featureLength; ++t) to[t][i] = f[t];
        }
    }
    const double* first[featureLength];
    for (int t = 0; t < featureLength; ++t) first[t] = stream.feature(j, t);
    for (int b = 0; b <= s.Rb; ++b)
        for (int a = b == 0 ? 1 : -s.Ra; a <= s.Ra; ++a) {
            double* line = stream.line(j, s.offsetIndex(a, b));
            int lo = std::max(0, -a), hi = std::min(s.L, s.L - a);
            if (j + b >= s.M) hi = lo;
            const double* second[featureLength];
            for (int t = 0; t < featureLength; ++t) second[t] = stream.feature(j + b, t) + a;
            if (lo < hi) weightLineOn(level, first, second, line, lo, hi);
            // The pairs that do not exist, and whatever the vectors wrote past hi, are 0.
            std::fill(line - s.pad, line + lo, 0.0);
            std::fill(line + std::max(lo, hi), line + s.L + s.pad, 0.0);
        }
    const std::int64_t made = j;
    stream.next = j + 1;
    if (std::max<std::int64_t>(0, made - s.Rb) < stream.validFrom) return;
    const int count = windowTerms(stream, j, false);
    double* d = stream.degrees(j);
    sumLinesOn(level, stream.termLines.data(), count, d, s.L);
    if (normalized) {
        double* scale = stream.scales(j);
        for (int i = 0; i < s.L; ++i) scale[i] = 1.0 / std::sqrt(d[i]);
    }
}

MEX_SIMD_VECTOR_CODE_BEGIN

#if MEX_EXP_LANES
// One step of a transpose: the pairs (v[r], v[r + h]), r without the bit h, swap
// their blocks of h lanes that sit off the diagonal (`low` and `high` pick the lanes).
template <int W, class M>
MEX_SIMD_INLINE void transposeStep(typename simd::Vector<double, W>::type* v, int h, const M& low,
                                   const M& high) {
    for (int r = 0; r < W; ++r)
        if ((r & h) == 0) {
            const auto a = v[r], b = v[r + h];
            v[r] = __builtin_shuffle(a, b, low);
            v[r + h] = __builtin_shuffle(a, b, high);
        }
}

// v[q][p] becomes v[p][q] (W = 4 or 8).
template <int W>
MEX_SIMD_INLINE void transpose(typename simd::Vector<double, W>::type* v) {
    using M = typename simd::Vector<std::int64_t, W>::type;
    if constexpr (W == 4) {
        transposeStep<4>(v, 1, M{0, 4, 2, 6}, M{1, 5, 3, 7});
        transposeStep<4>(v, 2, M{0, 1, 4, 5}, M{2, 3, 6, 7});
    } else {
        static_assert(W == 8, "transposes of 4 or 8 lanes");
        transposeStep<8>(v, 1, M{0, 8, 2, 10, 4, 12, 6, 14}, M{1, 9, 3, 11, 5, 13, 7, 15});
        transposeStep<8>(v, 2, M{0, 1, 8, 9, 4, 5, 12, 13}, M{2, 3, 10, 11, 6, 7, 14, 15});
        transposeStep<8>(v, 4, M{0, 1, 2, 3, 8, 9, 10, 11}, M{4, 5, 6, 7, 12, 13, 14, 15});
    }
}

// to[0, n) = from[0, n), the whole aligned vectors of `to` by non-temporal stores:
// the output is written once and read only after the call, so its lines need not
// be read in first nor push the lines of weights out of the cache. The caller fences
// (streamFence) before other threads read what it wrote.
template <int W, class T>
MEX_SIMD_INLINE void streamOut(T* to, const T* from, int n) {
    using V = typename simd::Vector<T, W>::type;
    int t = 0;
    for (; t < n && reinterpret_cast<std::uintptr_t>(to + t) % sizeof(V) != 0; ++t) to[t] = from[t];
    for (; t + W <= n; t += W) {
        const V x = simd::load<V>(from + t);
        asm("vmovntpd %[x], %[to]" : [to] "=m"(*reinterpret_cast<V*>(to + t)) : [x] "v"(x));
    }
    for (; t < n; ++t) to[t] = from[t];
}

MEX_SIMD_INLINE void streamFence() { asm volatile("sfence" ::: "memory"); }

// Pixels i .. i + W - 1 of a grid column, when every one of their `count` terms is
// kept: pixel p's values and rows go to k + p * count + t. The values are made in
// pixel lanes (the same operations as one by one), held in `group` term by term, and
// written through W x W transposes. Returns false, having written nothing, when some
// term is not kept.
template <int W>
MEX_SIMD_INLINE bool writeGroup(const double* const* lines, const double* const* scales,
                                const std::int64_t* rows, int count, const double* scale, int i,
                                double* group, std::size_t* rowsOut, double* valuesOut, std::size_t k) {
    using D = typename simd::Vector<double, W>::type;
    using U = typename simd::Vector<std::uint64_t, W>::type;
    U kept = ~U{};
    if (scale) {
        const D sc = simd::load<D>(scale + i);
        for (int t = 0; t < count; ++t) {
            const D v = simd::load<D>(lines[t] + i) * (simd::load<D>(scales[t] + i) * sc);
            kept &= (U)(v > 0.0);
            simd::store(group + t * W, v);
        }
    } else {
        for (int t = 0; t < count; ++t) {
            const D w = simd::load<D>(lines[t] + i);
            kept &= (U)(w > 0.0);
            simd::store(group + t * W, w);
        }
    }
    for (int lane = 0; lane < W; ++lane)
        if (kept[lane] == 0) return false;
    // The group's output in order, staged so that it goes out in whole aligned vectors.
    double* const values = group + static_cast<std::size_t>(count) * W;
    std::uint64_t* const rowsStaged =
        reinterpret_cast<std::uint64_t*>(values + static_cast<std::size_t>(count) * W);
    int t0 = 0;
    for (; t0 + W <= count; t0 += W) {
        D v[W];
        for (int q = 0; q < W; ++q) v[q] = simd::load<D>(group + (t0 + q) * W);
        transpose<W>(v);
        const U row = simd::load<U>(rows + t0) + static_cast<std::uint64_t>(i);
        for (int p = 0; p < W; ++p) {
            simd::store(values + p * count + t0, v[p]);
            simd::store(rowsStaged + p * count + t0, row + static_cast<std::uint64_t>(p));
        }
    }
    for (int t = t0; t < count; ++t)
        for (int p = 0; p < W; ++p) {
            values[p * count + t] = group[t * W + p];
            rowsStaged[p * count + t] = static_cast<std::uint64_t>(rows[t] + i + p);
        }
    streamOut<W>(valuesOut + k, values, count * W);
    streamOut<W>(reinterpret_cast<std::uint64_t*>(rowsOut + k), rowsStaged, count * W);
    return true;
}

#endif

// Writes the output columns of grid column j's pixels in [begin, end) from position k;
// returns the position past them. Sets `dropped` when a product of N underflows.
// Groups of W pixels whose windows lie inside the grid go through writeGroup.
template <int W>
MEX_SIMD_INLINE std::size_t writeColumns(const Stream& stream, std::int64_t j, std::int64_t begin,
                                         std::int64_t end, const Columns& out, double* degrees, std::size_t k,
                                         bool& dropped) {
    const StreamShape& s = *stream.shape;
    const int count = windowTerms(stream, j, out.normalized);
    const double* const* lines = stream.termLines.data();
    const double* const* scales = stream.termScales.data();
    const std::int64_t* rows = stream.termRows.data();
    const double* d = stream.degrees(j);
    const double* scale = out.normalized ? stream.scales(j) : nullptr;
    const std::int64_t first = j * s.L;
    const int iBegin = static_cast<int>(std::max<std::int64_t>(begin - first, 0));
    const int iEnd = static_cast<int>(std::min<std::int64_t>(end - first, s.L));
#if MEX_EXP_LANES
    const int groupEnd = std::min(iEnd, s.L - s.Ra);  // where the groups' windows end
#endif
    // Local copies of the output's pointers: the stores below could otherwise alias them.
    std::size_t* const starts = out.starts;
    std::size_t* const rowsOut = out.rows;
    double* const valuesOut = out.values;
    int i = iBegin;
    while (i < iEnd) {
        int next = i + 1;
#if MEX_EXP_LANES
        if constexpr (W > 1) {
            if (i >= s.Ra && i + W <= groupEnd) {
                next = i + W;
                if (writeGroup<W>(lines, scales, rows, count, scale, i, stream.group.data(), rowsOut,
                                  valuesOut, k)) {
                    for (int p = 0; p < W; ++p) {
                        starts[first + i + p] = k + static_cast<std::size_t>(p) * count;
                        if (degrees) degrees[first + i + p] = d[i + p];
                    }
                    k += static_cast<std::size_t>(W) * count;
                    i = next;
                    continue;
                }
            }
        }
#endif
        for (; i < next; ++i) {
            const std::int64_t c = first + i;
            starts[c] = k;
            if (degrees) degrees[c] = d[i];
            for (int t = 0; t < count; ++t) {
                const double w = lines[t][i];
                if (!(w > 0.0)) continue;
                const double v = scale ? w * (scales[t][i] * scale[i]) : w;
                if (v == 0.0) {
                    dropped = true;
                    continue;
                }
                rowsOut[k] = static_cast<std::size_t>(rows[t] + i);
                valuesOut[k] = v;
                ++k;
            }
        }
    }
#if MEX_EXP_LANES
    if constexpr (W > 1) streamFence();
#endif
    return k;
}

#if MEX_EXP_LANES
__attribute__((target("avx2,fma"))) std::size_t writeColumnsAvx2(const Stream& stream, std::int64_t j,
                                                                 std::int64_t begin, std::int64_t end,
                                                                 const Columns& out, double* degrees,
                                                                 std::size_t k, bool& dropped) {
    return writeColumns<4>(stream, j, begin, end, out, degrees, k, dropped);
}
__attribute__((target("avx512f"))) std::size_t writeColumnsAvx512(const Stream& stream, std::int64_t j,
                                                                  std::int64_t begin, std::int64_t end,
                                                                  const Columns& out, double* degrees,
                                                                  std::size_t k, bool& dropped) {
    return writeColumns<8>(stream, j, begin, end, out, degrees, k, dropped);
}
#endif

MEX_SIMD_VECTOR_CODE_END

std::size_t writeColumnsOn(simd::Level level, const Stream& stream, std::int64_t j, std::int64_t begin,
                           std::int64_t end, const Columns& out, double* degrees, std::size_t k,
                           bool& dropped) {
#if MEX_EXP_LANES
    if (level == simd::Level::avx512)
        return writeColumnsAvx512(stream, j, begin, end, out, degrees, k, dropped);
    if (level == simd::Level::avx2) return writeColumnsAvx2(stream, j, begin, end, out, degrees, k, dropped);
#endif
    (void)level;  // read only where the build has the vector paths
    return writeColumns<1>(stream, j, begin, end, out, degrees, k, dropped);
}

// One block of pixels [begin, end): the walk goes on from the stream's last block when
// that one ended where this one needs it (blocks in order on one thread), and starts
// afresh, Rb + lag grid columns back, otherwise. Returns the position past the block.
std::size_t streamBlock(Stream& stream, const FeatureGrid& grid, std::int64_t begin, std::int64_t end,
                        const Columns& out, double* degrees, std::size_t k, simd::Level level,
                        bool& dropped) {
    const StreamShape& s = *stream.shape;
    const std::int64_t firstColumn = begin / s.L, lastColumn = (end - 1) / s.L;
    const std::int64_t start = std::max<std::int64_t>(0, firstColumn - s.lag - s.Rb);
    const bool goesOn =
        stream.validFrom <= start && stream.next >= start && stream.next <= firstColumn + s.lag + 1;
    if (!goesOn) stream.next = stream.validFrom = stream.featuresNext = start;
    for (std::int64_t j = firstColumn; j <= lastColumn; ++j) {
        for (; stream.next <= std::min<std::int64_t>(s.M - 1, j + s.lag);)
            makeColumn(stream, grid, stream.next, out.normalized, level);
        k = writeColumnsOn(level, stream, j, begin, end, out, degrees, k, dropped);
    }
    return k;
}

void fillColumnsStreamed(const FeatureGrid& grid, const Plan& plan, const StreamShape& shape,
                         const Columns& out, unsigned threadCount, const CoreWork& work) {
    const std::int64_t n = grid.pixels();
    const simd::Level level = mexmath::lanesAvailable();
    CoreBuffer<std::int64_t> blockEnd(work, plan.blocks);
    threads::Team team(threadCount, work);
    std::vector<Stream> streams;
    streams.reserve(team.size());
    for (unsigned t = 0; t < team.size(); ++t) streams.emplace_back(shape, work);
    std::atomic<bool> anyDropped{false};
    team.forEachBlock(plan.blocks, [&](std::size_t block, unsigned thread) {
        const std::int64_t begin = static_cast<std::int64_t>(block) * plan.blockPixels;
        const std::int64_t end = std::min(n, begin + plan.blockPixels);
        bool dropped = false;
        const std::size_t k = streamBlock(streams[thread], grid, begin, end, out, out.degrees,
                                          static_cast<std::size_t>(plan.blockStart[block]), level, dropped);
        blockEnd[block] = static_cast<std::int64_t>(k);
        if (dropped) anyDropped.store(true);
    });
    if (!anyDropped.load()) {
        out.starts[n] = static_cast<std::size_t>(plan.count);
        return;
    }
    // Products of N that underflowed left gaps at the ends of their blocks: close them.
    std::size_t kept = 0;
    for (std::size_t block = 0; block < plan.blocks; ++block) {
        const std::size_t from = static_cast<std::size_t>(plan.blockStart[block]);
        const std::size_t to = static_cast<std::size_t>(blockEnd[block]);
        const std::int64_t begin = static_cast<std::int64_t>(block) * plan.blockPixels;
        const std::int64_t end = std::min(n, begin + plan.blockPixels);
        for (std::int64_t c = begin; c < end; ++c) out.starts[c] -= from - kept;
        std::memmove(out.rows + kept, out.rows + from, (to - from) * sizeof(std::size_t));
        std::memmove(out.values + kept, out.values + from, (to - from) * sizeof(double));
        kept += to - from;
    }
    out.starts[n] = kept;
}

// Whether the columns are streamed: unless the lines of one thread would pass
// mostStreamBytes (windows as wide as a large part of the grid), or a test asks for
// the cursors.
bool streams(const FeatureGrid& grid, int R, bool normalized, const Options& options) {
    return !options.columnsByCursor && StreamShape(grid, R, normalized).bytes() <= mostStreamBytes;
}

}  // namespace

std::uint64_t columnScratchBytes(const FeatureGrid& grid, int radius, bool normalized, bool degreesGiven) {
    const std::uint64_t n = static_cast<std::uint64_t>(grid.pixels());
    if (n == 0 || radius <= 0) return 0;
    const std::uint64_t blocks = blocksOf(grid, radius, Order::pixelIndex).count;
    if (streams(grid, radius, normalized, Options{})) {
        const std::uint64_t team =
            std::min<std::uint64_t>(threads::requested(), std::max<std::uint64_t>(blocks, 1));
        return blocks * sizeof(std::int64_t) + team * StreamShape(grid, radius, normalized).bytes();
    }
    std::uint64_t bytes = n * sizeof(std::size_t);  // the cursors
    if (normalized) bytes += n * sizeof(double) * (degreesGiven ? 1 : 2);
    return bytes;
}

void fillColumns(const FeatureGrid& grid, const Plan& plan, const Columns& out, const Options& options,
                 const CoreWork& work) {
    const std::int64_t n = grid.pixels();
    const Blocks blocks{plan.blockPixels, plan.blocks, static_cast<std::int64_t>(plan.count)};
    const unsigned threadCount = threadsFor(blocks, options);
    if (plan.blocks == 0) {
        for (std::int64_t c = 0; c <= n; ++c) out.starts[c] = 0;
        if (out.degrees)
            for (std::int64_t c = 0; c < n; ++c) out.degrees[c] = 0.0;
        return;
    }
    if (streams(grid, plan.radius, out.normalized, options))
        return fillColumnsStreamed(grid, plan, StreamShape(grid, plan.radius, out.normalized), out,
                                   threadCount, work);
    CoreBuffer<double> degrees;
    double* sums = out.degrees;
    if (out.normalized && !sums) {
        degrees = CoreBuffer<double>(work, static_cast<std::size_t>(n));
        sums = degrees.data();
    }
    fillColumnsByCursor(grid, plan, out, sums, threadCount, work);
    if (out.normalized) normalizeFilledColumns(n, out, sums, options, work);
}

}  // namespace affinity
