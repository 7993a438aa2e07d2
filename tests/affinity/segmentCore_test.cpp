// pixelSegments' k-means alone, without a host: the labels of a plain loop that takes
// every sum in the stated order (rows in order within blocks of blockRows, blocks in
// order), at 1, 2, 3 and 8 threads, for the unrolled numbers of centres and the general
// loop; centres left empty take a row; a stop at a poll frees every block.
#include "countingWork.h"
#include "random.h"
#include "sameBits.h"
#include "segmentCore.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <limits>
#include <stdexcept>
#include <vector>

namespace {

// The k-means as its comment states it, one row at a time.
std::vector<double> plainKMeans(const std::vector<double>& V, std::size_t n, std::size_t k, int* steps,
                                std::vector<double>* finalCentres) {
    const std::size_t B = segments::blockRows;
    std::vector<double> U(n * k), squared(n);
    for (std::size_t i = 0; i < n; ++i) {
        double length = 0.0;
        for (std::size_t d = 0; d < k; ++d) length = length + V[i + d * n] * V[i + d * n];
        length = std::sqrt(length);
        if (length == 0.0) length = 1.0;
        squared[i] = 0.0;
        for (std::size_t d = 0; d < k; ++d) {
            U[i * k + d] = V[i + d * n] / length;
            squared[i] = squared[i] + U[i * k + d] * U[i * k + d];
        }
    }
    // Sums over rows: within each block in row order, then the blocks in order.
    auto blockedSum = [&](auto&& term) {
        double total = 0.0;
        for (std::size_t b0 = 0; b0 < n; b0 += B) {
            double part = 0.0;
            for (std::size_t i = b0; i < std::min(n, b0 + B); ++i) part = part + term(i);
            total = total + part;
        }
        return total;
    };
    auto distance = [&](std::size_t i, const double* c) {
        double sum = 0.0;
        for (std::size_t d = 0; d < k; ++d) sum = sum + (U[i * k + d] - c[d]) * (U[i * k + d] - c[d]);
        return sum;
    };
    std::vector<double> centres(k * k), mean(k), nearest(n);
    for (std::size_t d = 0; d < k; ++d)
        mean[d] = blockedSum([&](std::size_t i) { return U[i * k + d]; }) / static_cast<double>(n);
    auto farthest = [&] {
        std::size_t best = 0;
        for (std::size_t i = 1; i < n; ++i)
            if (nearest[i] > nearest[best]) best = i;
        return best;
    };
    for (std::size_t i = 0; i < n; ++i) nearest[i] = distance(i, mean.data());
    for (std::size_t c = 0; c < k; ++c) {
        const std::size_t row = farthest();
        for (std::size_t d = 0; d < k; ++d) centres[c * k + d] = U[row * k + d];
        for (std::size_t i = 0; i < n; ++i)
            nearest[i] =
                c == 0 ? distance(i, &centres[0]) : std::min(nearest[i], distance(i, &centres[c * k]));
    }
    std::vector<std::size_t> label(n, k), before;
    for (*steps = 1; *steps <= segments::mostSteps; ++*steps) {
        before = label;
        std::vector<double> between(n * k), centreSquares(k, 0.0);
        for (std::size_t c = 0; c < k; ++c)
            for (std::size_t d = 0; d < k; ++d)
                centreSquares[c] = centreSquares[c] + centres[c * k + d] * centres[c * k + d];
        std::vector<std::size_t> count(k, 0);
        for (std::size_t i = 0; i < n; ++i) {
            for (std::size_t c = 0; c < k; ++c) {
                double dot = 0.0;
                for (std::size_t d = 0; d < k; ++d) dot = dot + U[i * k + d] * centres[c * k + d];
                between[i * k + c] = (squared[i] - 2.0 * dot) + centreSquares[c];
            }
            label[i] = 0;
            for (std::size_t c = 1; c < k; ++c)
                if (between[i * k + c] < between[i * k + label[i]]) label[i] = c;
            ++count[label[i]];
        }
        for (std::size_t c = 0; c < k; ++c) {
            if (count[c] != 0) continue;
            std::size_t far = n;
            for (std::size_t i = 0; i < n; ++i)
                if (count[label[i]] > 1 && (far == n || between[i * k + c] > between[far * k + c])) far = i;
            if (far == n) continue;
            --count[label[far]];
            label[far] = c;
            count[c] = 1;
        }
        for (std::size_t c = 0; c < k; ++c)
            for (std::size_t d = 0; d < k; ++d)
                centres[c * k + d] =
                    blockedSum([&](std::size_t i) { return label[i] == c ? U[i * k + d] : 0.0; }) /
                    static_cast<double>(count[c]);
        if (label == before) break;
    }
    *finalCentres = centres;
    std::vector<double> labels(n);
    std::vector<double> rename(k, 0.0);
    double next = 1.0;
    for (std::size_t i = 0; i < n; ++i) {
        if (rename[label[i]] == 0.0) rename[label[i]] = next++;
        labels[i] = rename[label[i]];
    }
    return labels;
}

// n rows near k points (each row a point plus noise, every 50th row zero), n x k
// column-major.
std::vector<double> clusteredRows(std::size_t n, std::size_t k, std::uint64_t seed) {
    SplitMix64 random(seed);
    std::vector<double> points(k * k);
    for (double& v : points) v = random.uniform() - 0.5;
    std::vector<double> V(n * k);
    for (std::size_t i = 0; i < n; ++i) {
        const std::size_t cluster = static_cast<std::size_t>(random.uniform() * static_cast<double>(k));
        for (std::size_t d = 0; d < k; ++d)
            V[i + d * n] = i % 50 == 7 ? 0.0 : points[cluster * k + d] + 0.15 * (random.uniform() - 0.5);
    }
    return V;
}

TEST(SegmentCore, LabelsOfThePlainLoopAtAnyThreadCount) {
    const CoreWork work = plainCoreWork();
    const struct {
        std::size_t n, k;
        std::vector<double> V;
    } cases[] = {
        // Three blocks and a part for the unrolled k = 4, 6 and the general k = 7.
        {3 * segments::blockRows + 501, 4, clusteredRows(3 * segments::blockRows + 501, 4, 3)},
        {2 * segments::blockRows + 9, 6, clusteredRows(2 * segments::blockRows + 9, 6, 4)},
        {segments::blockRows + 300, 7, clusteredRows(segments::blockRows + 300, 7, 5)},
        // Two distinct rows for three centres: the third starts on a copy of the first,
        // is left empty and takes a row; one row; as many rows as centres.
        {5000, 3,
         [] {
             std::vector<double> V(5000 * 3, 0.0);
             for (std::size_t i = 0; i < 5000; ++i) V[i + (i < 3000 ? 0 : 5000)] = 1.0;
             return V;
         }()},
        {1, 1, {0.25}},
        {3, 3, {1, 0, 0, 0, 1, 0, 0, 0, 1}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "n " << c.n << ", k " << c.k);
        int steps = 0;
        std::vector<double> expectedCentres;
        const std::vector<double> expected = plainKMeans(c.V, c.n, c.k, &steps, &expectedCentres);
        for (unsigned threads : {1u, 2u, 3u, 8u}) {
            std::vector<double> labels(c.n, -1.0), centres(c.k * c.k, -1.0);
            segments::Options options;
            options.threads = threads;
            const segments::Outcome outcome =
                segments::kMeans(c.V.data(), c.n, c.k, labels.data(), centres.data(), options, work);
            EXPECT_TRUE(sameBits(expected, labels)) << "at " << threads << " threads";
            EXPECT_TRUE(sameBits(expectedCentres, centres)) << "at " << threads << " threads";
            EXPECT_EQ(std::min(steps, segments::mostSteps), outcome.steps);
        }
        // Every label 1..k is used.
        std::vector<int> used(c.k + 1, 0);
        for (double label : expected) used.at(static_cast<std::size_t>(label)) = 1;
        for (std::size_t q = 1; q <= c.k; ++q) EXPECT_EQ(1, used[q]) << "label " << q;
    }
}

TEST(SegmentCore, StopAtAPollFreesEveryBlock) {
    const std::size_t n = 4 * segments::blockRows, k = 5;
    const std::vector<double> V = clusteredRows(n, k, 9);
    std::vector<double> labels(n);
    CountingWork whole;
    segments::kMeans(V.data(), n, k, labels.data(), nullptr, segments::Options(), whole.work);
    ASSERT_GT(whole.polls, 20);
    // On one thread the polls come in a fixed order, so each stop ends the call; with
    // workers the calling thread polls as often as it waits, so a late stop either ends
    // the call or comes after its last poll.
    for (unsigned threads : {1u, 3u})
        for (long at : {1L, whole.polls / 2, whole.polls - 1}) {
            SCOPED_TRACE(testing::Message() << "stop at poll " << at << ", " << threads << " threads");
            CountingWork stopping;
            stopping.stopAt = at;
            segments::Options options;
            options.threads = threads;
            bool stopped = false;
            try {
                segments::kMeans(V.data(), n, k, labels.data(), nullptr, options, stopping.work);
            } catch (const std::runtime_error&) {
                stopped = true;
            }
            if (threads == 1 || at == 1) {
                EXPECT_TRUE(stopped);
            } else if (!stopped) {
                EXPECT_LT(stopping.polls, at);
            }
            EXPECT_EQ(0, stopping.held);
        }
}

}  // namespace
