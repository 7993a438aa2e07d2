// The affinity core alone, without a host: scratch from the C library through
// CoreWork, threads asked for by count. Its triplets and columns are the plain loop's
// at any thread count and with either count; a stop asked through the poll ends the
// call with every block freed; hostile sizes are settled without the pair loops.
#include "affinityCore.h"
#include "affinityReference.h"
#include "countingWork.h"
#include "sameBits.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cmath>
#include <cstring>
#include <stdexcept>

namespace {

struct Image {
    std::vector<double> values;  // plane layout: M x 3L
    int M, L;
};

Image randomImage(int M, int L, double high, unsigned seed, int nans) {
    Image image{randomPixels(static_cast<std::size_t>(M) * 3 * L, high, seed), M, L};
    for (int k = 0; k < nans; ++k) image.values[(k * 7919u) % image.values.size()] = std::nan("");
    return image;
}

Graph coreTriplets(const Image& image, int radius, const affinity::Options& options, const CoreWork& work) {
    std::vector<double> features(affinity::featureValues(image.L, image.M));
    affinity::fillFeatures(features.data(), image.values.data(), image.L, image.M, work);
    const affinity::FeatureGrid grid{features.data(), image.L, image.M};
    const int R = affinity::windowRadius(radius, image.L, image.M);
    const affinity::Plan plan =
        affinity::planPairs(grid, R, affinity::Order::gridRows, INT_MAX, options, work);
    EXPECT_FALSE(plan.overLimit);
    Graph graph;
    graph.first.resize(plan.count);
    graph.second.resize(plan.count);
    graph.weight.resize(plan.count);
    affinity::fillTriplets(grid, plan, {graph.first.data(), graph.second.data(), graph.weight.data()},
                           options, work);
    return graph;
}

SparseColumns coreColumns(const Image& image, int radius, bool normalized, const affinity::Options& options,
                          const CoreWork& work, std::vector<double>* degrees) {
    std::vector<double> features(affinity::featureValues(image.L, image.M));
    affinity::fillFeatures(features.data(), image.values.data(), image.L, image.M, work);
    const affinity::FeatureGrid grid{features.data(), image.L, image.M};
    const int R = affinity::windowRadius(radius, image.L, image.M);
    const affinity::Plan plan =
        affinity::planPairs(grid, R, affinity::Order::pixelIndex, INT64_MAX / 64, options, work);
    const std::size_t n = static_cast<std::size_t>(image.L) * image.M;
    SparseColumns columns;
    columns.starts.assign(n + 1, 0);
    columns.rows.resize(plan.count);
    columns.values.resize(plan.count);
    degrees->assign(n, -1.0);
    affinity::Columns out{columns.starts.data(), columns.rows.data(), columns.values.data(), degrees->data(),
                          normalized};
    affinity::fillColumns(grid, plan, out, options, work);
    columns.rows.resize(columns.starts[n]);
    columns.values.resize(columns.starts[n]);
    return columns;
}

void expectSameColumns(const SparseColumns& expected, const SparseColumns& actual) {
    EXPECT_EQ(expected.starts, actual.starts);
    EXPECT_EQ(expected.rows, actual.rows);
    EXPECT_TRUE(sameBits(expected.values, actual.values));
}

// The columns on each vector path (MEXTOOLBOX_SIMD caps the one taken) and both ways
// of filling them: streamed, and by cursors as the widest windows are.
TEST(AffinityCore, TripletsAndColumnsAreThePlainLoopsAtAnyThreadCount) {
    const struct {
        int M, L;
        double high;
        int radius, nans;
    } shapes[] = {{1, 10, 255.0, 2, 0}, {16, 16, 255.0, 3, 2}, {13, 9, 255.0, 4, 0},   {31, 15, 1.0, 6, 0},
                  {64, 64, 1.0, 3, 0},  {64, 64, 255.0, 3, 3}, {40, 50, 3000.0, 2, 0}, {9, 70, 255.0, 1, 1}};
    unsigned seed = 31;
    for (const auto& shape : shapes) {
        const Image image = randomImage(shape.M, shape.L, shape.high, seed++, shape.nans);
        const Graph expected = referenceAffinity(image.values, shape.M, 3 * shape.L, shape.radius);
        const SparseColumns W = columnsOf(expected, static_cast<std::size_t>(shape.M) * shape.L);
        const SparseColumns N = normalizedOf(W);
        for (unsigned threads : {1u, 2u, 3u, 8u})
            for (bool eachPair : {false, true}) {
                SCOPED_TRACE(testing::Message()
                             << shape.M << "x" << 3 * shape.L << " radius " << shape.radius << " threads "
                             << threads << (eachPair ? " pair by pair" : ""));
                CountingWork counting;
                const Graph triplets = coreTriplets(image, shape.radius, {threads, eachPair}, counting.work);
                EXPECT_TRUE(sameBits(expected.first, triplets.first) &&
                            sameBits(expected.second, triplets.second) &&
                            sameBits(expected.weight, triplets.weight));
                for (const char* level : {"plain", "avx2", "avx512"})
                    for (bool byCursor : {false, true}) {
                        SCOPED_TRACE(testing::Message() << level << (byCursor ? " by cursor" : " streamed"));
                        ScopedEnvironment simd("MEXTOOLBOX_SIMD", level);
                        const affinity::Options options{threads, eachPair, byCursor};
                        std::vector<double> degrees;
                        for (bool normalized : {false, true}) {
                            expectSameColumns(normalized ? N : W,
                                              coreColumns(image, shape.radius, normalized, options,
                                                          counting.work, &degrees));
                            EXPECT_TRUE(sameBits(degreesOf(W), degrees));
                        }
                    }
                EXPECT_EQ(0, counting.held);
            }
    }
}

// Products of N that underflow are dropped inside one block of the stream, and the
// blocks after it, filled on other threads from their planned positions, close up.
// A grid whose right half is far in colour from its left half: across the border the
// weights are a few subnormal units, and some products with s(r) * s(c) < 1 are 0.
TEST(AffinityCore, UnderflowingProductsLeaveNoGapOnAnyThreadCount) {
    const int M = 48, L = 16, radius = 2;
    bool dropped = false;
    for (double x = 546.0; x > 530.0 && !dropped; x -= 0.01) {
        Image image{std::vector<double>(static_cast<std::size_t>(M) * 3 * L, 0.0), M, L};
        for (int i = 0; i < L; ++i)
            for (int j = M / 2; j < M; ++j) image.values[i + static_cast<std::size_t>(j) * L] = x;
        const SparseColumns W =
            columnsOf(referenceAffinity(image.values, M, 3 * L, radius), static_cast<std::size_t>(M) * L);
        const SparseColumns N = normalizedOf(W);
        if (N.rows.size() == W.rows.size()) continue;
        dropped = true;
        for (unsigned threads : {1u, 3u, 8u})
            for (bool byCursor : {false, true}) {
                SCOPED_TRACE(testing::Message() << "x " << x << " threads " << threads
                                                << (byCursor ? " by cursor" : " streamed"));
                CountingWork counting;
                std::vector<double> degrees;
                expectSameColumns(
                    N, coreColumns(image, radius, true, {threads, false, byCursor}, counting.work, &degrees));
                EXPECT_EQ(0, counting.held);
            }
    }
    EXPECT_TRUE(dropped) << "no colour gave an underflowing product";
}

// A stop asked at a poll ends the call with every block allocated through CoreWork
// freed, the workers joined first. On one thread the polls come in a fixed order (one
// per grid row of features, one per block): a stop at the first, a middle and the
// last. On eight, how many blocks the calling thread takes varies, so each stop in the
// block passes either ends the call or comes after its last poll; some must end it.
TEST(AffinityCore, AStopEndsTheCallWithEverythingFreed) {
    // Enough blocks (about 200 a pass) that the calling thread takes some of them.
    const Image image = randomImage(256, 256, 255.0, 5, 1);
    const long featurePolls = 256;
    for (unsigned threads : {1u, 8u})
        for (bool columns : {false, true}) {
            const affinity::Options options{threads, false};
            std::vector<double> degrees;
            auto run = [&](CountingWork& counting) {
                if (columns)
                    coreColumns(image, 3, true, options, counting.work, &degrees);
                else
                    coreTriplets(image, 3, options, counting.work);
            };
            CountingWork whole;
            run(whole);
            if (threads == 1) {
                ASSERT_GT(whole.polls, featurePolls);
            }
            const std::vector<long> stops =
                threads == 1 ? std::vector<long>{1, whole.polls / 2, whole.polls}
                             : std::vector<long>{featurePolls + 1, featurePolls + 2, featurePolls + 3};
            int stopped = 0;
            for (int attempt = 0; attempt < 20 && stopped == 0; ++attempt)
                for (long at : stops) {
                    SCOPED_TRACE(testing::Message()
                                 << "threads " << threads << (columns ? " columns" : " triplets")
                                 << " stop at poll " << at);
                    CountingWork counting;
                    counting.stopAt = at;
                    try {
                        run(counting);
                        EXPECT_NE(1u, threads) << "not stopped";
                        EXPECT_LT(counting.polls, at);
                    } catch (const std::runtime_error&) {
                        ++stopped;
                        EXPECT_EQ(at, counting.polls);
                    }
                    EXPECT_EQ(0, counting.held);
                }
            EXPECT_GT(stopped, 0);
        }
}

// Past underflowReach grid steps the position term alone makes every weight 0, even
// where positions round the most; well inside it a weight is still positive.
// The threads the process runs, from /proc/self/status.
long threadsNow() {
    std::FILE* status = std::fopen("/proc/self/status", "r");
    long count = 0;
    char line[256];
    while (status && std::fgets(line, sizeof line, status))
        if (std::sscanf(line, "Threads: %ld", &count) == 1) break;
    if (status) std::fclose(status);
    return count;
}

// Options without a count leave it to MEXTOOLBOX_THREADS, as the modules' entries do:
// workers run while the calling thread polls when it is set, and none when it is not.
TEST(AffinityCore, DefaultOptionsFollowTheSetting) {
#ifdef _WIN32
    GTEST_SKIP() << "threads are counted from /proc/self/status, which wine does not keep for its threads";
#endif
    const Image image = randomImage(256, 256, 255.0, 5, 0);
    const long before = threadsNow();
    for (const char* setting : {"", "4"}) {
        SCOPED_TRACE(testing::Message() << "MEXTOOLBOX_THREADS=" << setting);
        setenv("MEXTOOLBOX_THREADS", setting, 1);
        long most = 0;
        CoreWork work = plainCoreWork();
        work.context = &most;
        work.poll = [](void* seen) {
            long& most = *static_cast<long*>(seen);
            most = std::max(most, threadsNow());
        };
        coreTriplets(image, 3, affinity::Options{}, work);
        // The first worker starts the others while the calling thread works, so a poll may
        // come before the last of them runs: at least one worker is seen when set.
        if (*setting)
            EXPECT_GT(most, before);
        else
            EXPECT_EQ(before, most);
    }
    unsetenv("MEXTOOLBOX_THREADS");
}

TEST(AffinityCore, WindowsReachNoFurtherThanWeightsCanBePositive) {
    const int reach = affinity::underflowReach;
    for (double start : {0.0, 1e6, 2147483647.0 - reach}) {
        const double a = start * affinity::positionScale, b = (start + reach) * affinity::positionScale;
        const double d = a - b;
        EXPECT_EQ(0.0, std::exp(-(0.0 + d * d))) << start;
    }
    const double near = (reach - 1000) * affinity::positionScale;
    EXPECT_GT(std::exp(-(near * near)), 0.0);
    EXPECT_EQ(reach, affinity::windowRadius(INT_MAX, 1, 238609294));
    EXPECT_EQ(0, affinity::windowRadius(0, 100, 100));
    EXPECT_EQ(0, affinity::windowRadius(-5, 100, 100));
    EXPECT_EQ(0, affinity::windowRadius(5, 0, 100));
}

// A 200000-row grid of one colour at the widest radius: the pairs within the distance
// where no weight can underflow already pass 2^31 - 1, so the count stops before any
// pair loop runs (no poll).
TEST(AffinityCore, HostileCountsStopAtTheSureBound) {
    const int L = 200000, M = 1;
    std::vector<double> features(affinity::featureValues(L, M));
    CountingWork counting;
    std::vector<double> image(static_cast<std::size_t>(3) * L, 0.0);
    affinity::fillFeatures(features.data(), image.data(), L, M, counting.work);
    const long featurePolls = counting.polls;
    const affinity::FeatureGrid grid{features.data(), L, M};
    const int R = affinity::windowRadius(INT_MAX, L, M);
    const affinity::Plan plan =
        affinity::planPairs(grid, R, affinity::Order::gridRows, INT_MAX, {1, false}, counting.work);
    EXPECT_TRUE(plan.overLimit);
    EXPECT_GT(plan.count, INT_MAX);
    EXPECT_EQ(featurePolls, counting.polls);
    EXPECT_EQ(0, counting.held);
}

}  // namespace
