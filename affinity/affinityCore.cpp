#include "affinityCore.h"

#include "exponential.h"
#include "glibcVersions.h"
#include "threads.h"

#include <atomic>
#include <cmath>
#include <limits>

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

// A block also spans 4R lines of the grid (grid rows in the triplets' order, grid
// columns in the columns' order) where that stays within mostPairsPerBlock: a weight
// is copied from the other order of its pair only when both lie in one block (on
// several threads), and that pair lies at most R lines back.
Blocks blocksOf(const FeatureGrid& grid, int R, Order order) {
    const std::int64_t n = grid.pixels();
    if (n == 0 || R == 0) return {1, 0, 0};
    const std::int64_t side = 2 * std::int64_t(R) + 1;
    const std::int64_t window = std::min(side * side, n);
    const std::int64_t line = order == Order::gridRows ? grid.columns : grid.rows;
    const std::int64_t fewest = std::max<std::int64_t>(1, pairsPerBlock / window);
    const std::int64_t most = std::max<std::int64_t>(fewest, mostPairsPerBlock / window);
    const std::int64_t lines = line > most / (4 * std::int64_t(R)) ? most : line * 4 * R;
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

std::uint64_t columnScratchBytes(const FeatureGrid& grid, bool normalized, bool degreesGiven) {
    const std::uint64_t n = static_cast<std::uint64_t>(grid.pixels());
    std::uint64_t bytes = n * sizeof(std::size_t);  // the cursors
    if (normalized) bytes += n * sizeof(double) * (degreesGiven ? 1 : 2);
    return bytes;
}

// Column c's rows come in increasing pixel index: window column j2 by window column,
// rows within each. A neighbour p < c of the same block has its column filled already,
// and its pair with c, if kept, is the next value there past the rows already taken
// (cursor[p]): columns are filled in increasing order, and the pairs are symmetric to
// the bit. Other neighbours get their exponential.
void fillColumns(const FeatureGrid& grid, const Plan& plan, const Columns& out, const Options& options,
                 const CoreWork& work) {
    const int L = grid.rows, M = grid.columns, R = plan.radius;
    const std::int64_t n = grid.pixels();
    CoreBuffer<std::size_t> cursor(work, static_cast<std::size_t>(n));
    const Blocks blocks{plan.blockPixels, plan.blocks, static_cast<std::int64_t>(plan.count)};
    const unsigned threadCount = threadsFor(blocks, options);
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
            if (out.degrees) {
                double d = 0.0;
                for (std::size_t t = out.starts[c]; t < k; ++t) d = d + out.values[t];
                out.degrees[c] = d;
            }
        }
    });
    out.starts[n] = static_cast<std::size_t>(plan.count);
}

std::int64_t normalizeColumns(std::int64_t pixels, const Columns& out, const double* degrees,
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
    if (!underflow.load()) return stored;
    // Close the columns up over the zeros, on the calling thread.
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
    return static_cast<std::int64_t>(kept);
}

}  // namespace affinity
