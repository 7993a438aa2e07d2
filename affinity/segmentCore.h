// The segments of an embedding, host-free: the k-means behind pixelSegments. Pointers
// and sizes in, CoreWork for scratch and Ctrl-C.
//
// The n rows of the embedding V (n x k, column-major) are scaled to unit length (a zero
// row stays zero) into U. The start is farthest-first: the first centre is the row
// farthest from the mean of all rows, each next one the row farthest from the centres
// so far (the first such row on ties). Then Lloyd steps until no label changes, at most
// `mostSteps`: each row goes to its nearest centre (the first on ties), by the squared
// distance (|u|^2 - 2 u.c) + |c|^2, and each centre moves to the mean of its rows. A
// centre left without rows takes the row farthest from it among the rows whose centre
// keeps another (the first such row on ties), so that no centre is left empty. The
// labels are numbered 1, 2, ... in the order the segments first appear.
//
// The order of every sum is fixed, so the labels are the same bits on every run and at
// any thread count: a row's sums (its length, its dot products with the centres, the
// squared distances) run over the k components in order, from 0.0; sums over rows
// (the mean, each centre's sum) are taken in fixed blocks of `blockRows` rows, each
// block's partial sums in row order, and the blocks' partial sums added in block order
// on the calling thread. Each block is taken whole by one thread; the calling thread
// polls for Ctrl-C between blocks and between steps.
#pragma once

#include "coreWork.h"
#include "threads.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>

namespace segments {

constexpr std::size_t blockRows = 2048;
constexpr int mostSteps = 100;

// Rows of block b of n.
inline std::size_t blockEnd(std::size_t block, std::size_t n) { return std::min(n, (block + 1) * blockRows); }
inline std::size_t blockCount(std::size_t n) { return (n + blockRows - 1) / blockRows; }

// How a call runs: the threads to use (0: MEXTOOLBOX_THREADS and the size of the work
// decide; tests give a count).
struct Options {
    unsigned threads = 0;
};

struct Outcome {
    int steps = 0;         // Lloyd steps taken
    bool settled = false;  // the last step changed no label
};

// Bytes of scratch kMeans allocates for n rows and k centres.
// (n x k for the scaled rows, three doubles and two labels a row, each block's sums,
// counts and farthest row, the centres, and a row of dot products for each thread).
inline std::uint64_t workBytes(std::uint64_t n, std::uint64_t k) {
    const std::uint64_t blocks = (n + blockRows - 1) / blockRows;
    const std::uint64_t d = sizeof(double), index = sizeof(std::size_t);
    return (n * k + 2 * n) * d + 2 * n * sizeof(std::uint32_t) +
           blocks * (k * k * d + (k + 1) * index + 3 * d) + (2 * k * k + 3 * k) * d +
           k * (index + sizeof(std::uint32_t)) + threads::maxThreads * k * d;
}

namespace detail {

// The farthest row of a block: the first of the largest distance (NaN never is).
struct Farthest {
    double distance = -std::numeric_limits<double>::infinity();
    std::size_t row = 0;
    bool found = false;
};

// Block results combined in block order: a later block wins only when strictly
// farther, so the first farthest row over all rows is kept, as a scan in row order
// would keep it.
inline Farthest farthestOf(const Farthest* byBlock, std::size_t blocks) {
    Farthest best;
    for (std::size_t b = 0; b < blocks; ++b)
        if (byBlock[b].found && byBlock[b].distance > best.distance) best = byBlock[b];
    return best;
}

// The squared distance from row u to point c, over the k components in order.
inline double squaredDistance(const double* u, const double* c, std::size_t k) {
    double sum = 0.0;
    for (std::size_t d = 0; d < k; ++d) {
        const double e = u[d] - c[d];
        sum = sum + e * e;
    }
    return sum;
}

// Rows [begin, end) to their nearest centres: dot products with every centre, each
// over the components in order (centres stored component by component, CT[d*k + c],
// so the loop over centres runs along memory), then (|u|^2 - 2 dot) + |c|^2, the
// first centre of the least distance. K is k for the usual sizes (a loop the compiler
// unrolls; every centre's sum keeps its order), 0 for any other. Each row's label
// goes to `label`, its change against `previous` is counted, and its row is added to
// its centre's sum (`sums`, k x k by centre, and `counts`) in row order.
template <std::size_t K>
std::size_t assignRows(std::size_t kGiven, const double* U, const double* squared, const double* CT,
                       const double* centreSquares, const std::uint32_t* previous, std::uint32_t* label,
                       double* sums, std::size_t* counts, double* dot, std::size_t begin, std::size_t end) {
    const std::size_t k = K == 0 ? kGiven : K;
    double local[K == 0 ? 1 : K];
    double* dots = K == 0 ? dot : local;
    for (std::size_t q = 0; q < k * k; ++q) sums[q] = 0.0;
    for (std::size_t c = 0; c < k; ++c) counts[c] = 0;
    std::size_t changed = 0;
    for (std::size_t i = begin; i < end; ++i) {
        const double* u = U + i * k;
        for (std::size_t c = 0; c < k; ++c) dots[c] = 0.0;
        for (std::size_t d = 0; d < k; ++d) {
            const double ud = u[d];
            const double* column = CT + d * k;
            for (std::size_t c = 0; c < k; ++c) dots[c] = dots[c] + ud * column[c];
        }
        std::uint32_t nearest = 0;
        double least = std::numeric_limits<double>::infinity();
        for (std::size_t c = 0; c < k; ++c) {
            const double distance = (squared[i] - 2.0 * dots[c]) + centreSquares[c];
            if (distance < least) least = distance, nearest = static_cast<std::uint32_t>(c);
        }
        label[i] = nearest;
        changed += nearest != previous[i];
        double* sum = sums + nearest * k;
        for (std::size_t d = 0; d < k; ++d) sum[d] = sum[d] + u[d];
        ++counts[nearest];
    }
    return changed;
}

// Calls kernel(std::integral_constant<std::size_t, K>()) with K = k for the usual
// numbers of segments, and K = 0 (the general loop, the same bits) for any other.
template <typename Kernel>
void byCentres(std::size_t k, Kernel&& kernel) {
    switch (k) {
        case 2:
            return kernel(std::integral_constant<std::size_t, 2>());
        case 3:
            return kernel(std::integral_constant<std::size_t, 3>());
        case 4:
            return kernel(std::integral_constant<std::size_t, 4>());
        case 5:
            return kernel(std::integral_constant<std::size_t, 5>());
        case 6:
            return kernel(std::integral_constant<std::size_t, 6>());
        case 8:
            return kernel(std::integral_constant<std::size_t, 8>());
        default:
            return kernel(std::integral_constant<std::size_t, 0>());
    }
}

}  // namespace detail

// Labels 1..k of the n rows of V (n x k, column-major), into `labels` (n doubles, the
// rows' order); `centres`, when not null, gets the last step's centres (k x k, centre
// by centre, in the order of the centres before the labels are renumbered). 1 <= k <=
// n, or n = 0.
inline Outcome kMeans(const double* V, std::size_t n, std::size_t k, double* labels, double* centresOut,
                      const Options& options, const CoreWork& work) {
    Outcome outcome;
    if (n == 0 || k == 0) return outcome;
    const std::size_t blocks = blockCount(n);
    const unsigned count =
        options.threads != 0
            ? std::min<unsigned>(options.threads,
                                 static_cast<unsigned>(std::min<std::size_t>(blocks, threads::maxThreads)))
            : threads::forWork(blocks, n * k * k >= (std::size_t(1) << 18));
    threads::Team team(count, work);

    CoreBuffer<double> U(work, n * k), squared(work, n), nearest(work, n);
    CoreBuffer<std::uint32_t> label(work, n), previous(work, n);
    // Each block's partial sums: the mean's k, then each step's k x k.
    CoreBuffer<double> partial(work, blocks * k * k), centres(work, k * k), CT(work, k * k);
    CoreBuffer<double> centreSquares(work, k), point(work, k), dots(work, team.size() * k);
    CoreBuffer<std::size_t> partialCounts(work, blocks * k), changedBy(work, blocks), counts(work, k);
    CoreBuffer<detail::Farthest> farthest(work, blocks);

    // Rows scaled to unit length; each row's column sums of the mean in its block.
    team.forEachBlock(blocks, [&](std::size_t block, unsigned) {
        double* columnSum = partial.data() + block * k;
        for (std::size_t d = 0; d < k; ++d) columnSum[d] = 0.0;
        for (std::size_t i = block * blockRows; i < blockEnd(block, n); ++i) {
            double length = 0.0;
            for (std::size_t d = 0; d < k; ++d) length = length + V[i + d * n] * V[i + d * n];
            length = std::sqrt(length);
            if (length == 0.0) length = 1.0;
            double* u = U.data() + i * k;
            double sum = 0.0;
            for (std::size_t d = 0; d < k; ++d) {
                u[d] = V[i + d * n] / length;
                sum = sum + u[d] * u[d];
                columnSum[d] = columnSum[d] + u[d];
            }
            squared[i] = sum;
        }
    });
    for (std::size_t d = 0; d < k; ++d) {
        double sum = 0.0;
        for (std::size_t block = 0; block < blocks; ++block) sum = sum + partial[block * k + d];
        point[d] = sum / static_cast<double>(n);
    }

    // Farthest-first: `nearest` holds each row's squared distance to the nearest
    // centre so far (to the mean at first); a distance that is not less keeps the one
    // before, as min() does.
    auto farthestRow = [&](bool first, const double* centre) {
        team.forEachBlock(blocks, [&](std::size_t block, unsigned) {
            detail::Farthest best;
            for (std::size_t i = block * blockRows; i < blockEnd(block, n); ++i) {
                const double distance = detail::squaredDistance(U.data() + i * k, centre, k);
                if (first || distance < nearest[i]) nearest[i] = distance;
                if (nearest[i] > best.distance) best = {nearest[i], i, true};
            }
            farthest[block] = best;
        });
        return detail::farthestOf(farthest.data(), blocks).row;
    };
    // The mean's farthest row, then the first centre's distances.
    std::size_t chosen = farthestRow(true, point.data());
    for (std::size_t c = 0; c < k; ++c) {
        for (std::size_t d = 0; d < k; ++d) centres[c * k + d] = U[chosen * k + d];
        if (c + 1 < k) chosen = farthestRow(c == 0, centres.data() + c * k);
    }

    // Lloyd steps. `previous` starts at k, a label no row has.
    for (std::size_t i = 0; i < n; ++i) previous[i] = static_cast<std::uint32_t>(k);
    for (int step = 1; step <= mostSteps; ++step) {
        for (std::size_t c = 0; c < k; ++c) {
            double sum = 0.0;
            for (std::size_t d = 0; d < k; ++d) {
                sum = sum + centres[c * k + d] * centres[c * k + d];
                CT[d * k + c] = centres[c * k + d];
            }
            centreSquares[c] = sum;
        }
        auto assign = [&](std::size_t block, unsigned thread) {
            detail::byCentres(k, [&](auto fixed) {
                changedBy[block] = detail::assignRows<decltype(fixed)::value>(
                    k, U.data(), squared.data(), CT.data(), centreSquares.data(), previous.data(),
                    label.data(), partial.data() + block * k * k, partialCounts.data() + block * k,
                    dots.data() + thread * k, block * blockRows, blockEnd(block, n));
            });
        };
        team.forEachBlock(blocks, assign);
        for (std::size_t c = 0; c < k; ++c) {
            counts[c] = 0;
            for (std::size_t block = 0; block < blocks; ++block) counts[c] += partialCounts[block * k + c];
        }
        // Centres left without rows, in increasing order, each take the row farthest
        // from them (by the step's distances) whose centre keeps another row.
        bool moved = false;
        for (std::size_t c = 0; c < k; ++c) {
            if (counts[c] != 0) continue;
            team.forEachBlock(blocks, [&](std::size_t block, unsigned) {
                detail::Farthest best;
                const double* centre = CT.data();
                for (std::size_t i = block * blockRows; i < blockEnd(block, n); ++i) {
                    if (counts[label[i]] < 2) continue;
                    double dot = 0.0;
                    for (std::size_t d = 0; d < k; ++d) dot = dot + U[i * k + d] * centre[d * k + c];
                    const double distance = (squared[i] - 2.0 * dot) + centreSquares[c];
                    if (distance > best.distance) best = {distance, i, true};
                }
                farthest[block] = best;
            });
            const detail::Farthest stolen = detail::farthestOf(farthest.data(), blocks);
            if (!stolen.found) continue;  // fewer rows than centres: nothing to take
            --counts[label[stolen.row]];
            label[stolen.row] = static_cast<std::uint32_t>(c);
            counts[c] = 1;
            moved = true;
        }
        std::size_t changed = 0;
        if (moved) {
            // The block sums again, with the moved rows, in the same order.
            team.forEachBlock(blocks, [&](std::size_t block, unsigned) {
                double* sums = partial.data() + block * k * k;
                for (std::size_t q = 0; q < k * k; ++q) sums[q] = 0.0;
                std::size_t differ = 0;
                for (std::size_t i = block * blockRows; i < blockEnd(block, n); ++i) {
                    double* sum = sums + label[i] * k;
                    for (std::size_t d = 0; d < k; ++d) sum[d] = sum[d] + U[i * k + d];
                    differ += label[i] != previous[i];
                }
                changedBy[block] = differ;
            });
        }
        for (std::size_t block = 0; block < blocks; ++block) changed += changedBy[block];
        for (std::size_t c = 0; c < k; ++c)
            for (std::size_t d = 0; d < k; ++d) {
                double sum = 0.0;
                for (std::size_t block = 0; block < blocks; ++block)
                    sum = sum + partial[block * k * k + c * k + d];
                centres[c * k + d] = sum / static_cast<double>(counts[c]);
            }
        outcome.steps = step;
        std::swap(label, previous);
        work.pollStop();
        if (changed == 0) {
            outcome.settled = true;
            break;
        }
    }

    if (centresOut)
        for (std::size_t q = 0; q < k * k; ++q) centresOut[q] = centres[q];
    // Labels in the order of first appearance (`previous` holds the last step's).
    CoreBuffer<std::uint32_t> rename(work, k);
    for (std::size_t c = 0; c < k; ++c) rename[c] = 0;
    std::uint32_t next = 1;
    for (std::size_t i = 0; i < n; ++i) {
        const std::uint32_t c = previous[i];
        if (rename[c] == 0) rename[c] = next++;
        labels[i] = rename[c];
    }
    return outcome;
}

}  // namespace segments
