// The chi-square cores without a host: pointers and sizes in, a CoreWork from the C
// library (counting its blocks) for scratch and stops. Every vector path the processor
// has, both ways of reading the samples (dense and skipping zeros), full and sparse
// samples, and 1, 2, 3 and 8 threads, each against plain loops written from the
// definitions, bit for bit.
#include <gtest/gtest.h>

#include <cmath>
#include <numeric>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <map>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "chiSquareReference.h"
#include "environment.h"
#include "incompleteCholesky.h"
#include "lowRankExtension.h"
#include "pairDistances.h"
#include "sampleColumns.h"
#include "simd.h"

namespace {

using sampleColumns::Columns;
using sampleColumns::Index;

// The expected arrays are computed once and every thread count is compared with the same ones, so
// a result that changes with the number of threads fails.
const unsigned threadCounts[] = {1, 2, 3, 8};

::testing::AssertionResult sameBits(const std::vector<double>& expected, const std::vector<double>& actual) {
    // The sizes are compared first because the loop below indexes both vectors by the length of
    // expected.
    if (expected.size() != actual.size())
        return ::testing::AssertionFailure() << "sizes " << expected.size() << " and " << actual.size();
    for (std::size_t k = 0; k < expected.size(); ++k) {
        // Two NaNs count as equal whatever their sign or payload. Everything else goes through
        // memcmp, which tells 0.0 from -0.0 where == would call them equal.
        const bool bothNaN = std::isnan(expected[k]) && std::isnan(actual[k]);
        if (!bothNaN && std::memcmp(&expected[k], &actual[k], sizeof(double)) != 0)
            return ::testing::AssertionFailure()
                   << "element " << k << ": " << expected[k] << " and " << actual[k];
    }
    return ::testing::AssertionSuccess();
}

// The vector paths this processor has (a path it lacks is not run, and says so).
std::vector<simd::Level> levels() {
    // Plain is offered on every processor, and the wider paths are added by comparing levels,
    // which relies on the enumerators being ordered plain, avx2, avx512.
    std::vector<simd::Level> offered{simd::Level::plain};
    if (simd::processorLevel() >= simd::Level::avx2) offered.push_back(simd::Level::avx2);
    if (simd::processorLevel() >= simd::Level::avx512) offered.push_back(simd::Level::avx512);
    if (offered.size() < 3) std::printf("this processor lacks a vector path; it is not tested here\n");
    return offered;
}

// A CoreWork over malloc that counts the blocks it holds and the most bytes it held at
// once, and stops the call (throws) at its poll number `stopAt` (0: never).
struct CountingWork {
    long held = 0;
    long polls = 0;
    long stopAt = 0;
    std::size_t bytes = 0, peakBytes = 0;
    std::map<void*, std::size_t> sizes;
    CoreWork work;

    CountingWork() {
        work.context = this;
        work.allocate = [](void* self, std::size_t bytes) -> void* {
            CountingWork& me = *static_cast<CountingWork*>(self);
            ++me.held;
            void* block = std::malloc(bytes);
            me.sizes[block] = bytes;
            me.bytes += bytes;
            me.peakBytes = std::max(me.peakBytes, me.bytes);
            return block;
        };
        work.release = [](void* self, void* block) {
            CountingWork& me = *static_cast<CountingWork*>(self);
            --me.held;
            me.bytes -= me.sizes[block];
            me.sizes.erase(block);
            std::free(block);
        };
        work.poll = [](void* self) {
            CountingWork& me = *static_cast<CountingWork*>(self);
            if (me.stopAt > 0 && ++me.polls >= me.stopAt) throw std::runtime_error("stopped");
        };
    }
};

// A d x n matrix as the cores read it: full, or sparse (CSC) with every element that is
// not +0 stored. A sparse one may have `rowCount` rows (at least d): row f of X is then
// row f * (rowCount / d), spread out in the same order, and the other rows are +0.
struct Samples {
    // The pointers in columns lead into these vectors, so a Samples must outlive each call that
    // reads it, and a copy's columns would still point at the original's data.
    std::vector<double> full, values;
    std::vector<Index> rows, starts;
    Columns columns;

    Samples(const std::vector<double>& X, int d, int n, bool sparse, int rowCount = 0) : full(X) {
        const Index spread = rowCount > 0 && d > 0 ? static_cast<Index>(rowCount / d) : 1;
        columns.d = rowCount > 0 ? rowCount : d;
        columns.n = n;
        if (!sparse) {
            columns.full = full.data();
            return;
        }
        starts.push_back(0);
        for (int j = 0; j < n; ++j) {
            for (int f = 0; f < d; ++f) {
                const double x = X[f + static_cast<std::size_t>(j) * d];
                if (x != 0.0 || std::signbit(x)) {
                    values.push_back(x);
                    rows.push_back(static_cast<Index>(f) * spread);
                }
            }
            starts.push_back(values.size());
        }
        columns.sparse = true;
        columns.values = values.data();
        columns.rows = rows.data();
        columns.starts = starts.data();
    }
};

// Histograms where a share `density` of the values is not zero, a few negative.
std::vector<double> features(int d, int n, double density, unsigned seed) {
    std::mt19937 generator(seed);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    std::vector<double> X(static_cast<std::size_t>(d) * n, 0.0);
    // A zero uses one draw and any other value three: keep or not, sign, magnitude. With density
    // 0.3 about 70% of the values stay +0.0, and about one in twenty of the others is negated, or
    // 1.5% of the whole.
    for (double& x : X)
        if (unit(generator) < density) x = unit(generator) < 0.05 ? -unit(generator) : unit(generator);
    return X;
}

// Runs body() with MEXTOOLBOX_CHISQ set to each way of reading the samples.
template <class Body>
void onEachPath(Body body) {
    for (const char* path : {"dense", "sparse"}) {
        SCOPED_TRACE(path);
        // The variable is set around body, so the calls under test must be made inside it, while
        // expected values can be computed once outside.
        setenv("MEXTOOLBOX_CHISQ", path, 1);
        body();
    }
    unsetenv("MEXTOOLBOX_CHISQ");
}

// Sizes that make several tiles and several runs of passes, partial groups and passes;
// the last over 2^30 rows, of which the samples store a few.
struct PairCase {
    int d, n, m;
    double density;
    bool sparse;
    int rowCount;
};
const PairCase pairCases[] = {
    {120, 400, 301, 0.3, false, 0}, {120, 400, 301, 0.3, true, 0},      {7, 1100, 9, 1.0, false, 0},
    {40, 13, 700, 0.05, true, 0},   {40, 13, 700, 0.05, true, 1 << 30},
};

TEST(ChiSquareCores, KernelAndDistanceMatricesMatchThePlainLoop) {
    for (const PairCase& c : pairCases) {
        SCOPED_TRACE(testing::Message()
                     << "d " << c.d << " n " << c.n << " m " << c.m << " sparse " << c.sparse);
        const std::vector<double> X = features(c.d, c.n, c.density, 1), Y = features(c.d, c.m, c.density, 2);
        std::vector<double> both(X);
        both.insert(both.end(), Y.begin(), Y.end());
        std::vector<double> crossKernel(static_cast<std::size_t>(c.n) * c.m),
            ownKernel(static_cast<std::size_t>(c.n) * c.n), crossDistance(crossKernel.size()),
            ownDistance(ownKernel.size());
        for (int j = 0; j < c.m; ++j)
            for (int i = 0; i < c.n; ++i) {
                crossKernel[i + static_cast<std::size_t>(j) * c.n] =
                    referenceKernel(both, c.d, i, c.n + j, 0.7);
                crossDistance[i + static_cast<std::size_t>(j) * c.n] =
                    referenceDistance(both, c.d, i, c.n + j);
            }
        for (int j = 0; j < c.n; ++j)
            for (int i = 0; i < c.n; ++i) {
                ownKernel[i + static_cast<std::size_t>(j) * c.n] =
                    i == j ? 1.0 : referenceKernel(X, c.d, std::max(i, j), std::min(i, j), 0.7);
                ownDistance[i + static_cast<std::size_t>(j) * c.n] =
                    i == j ? 0.0 : referenceDistance(X, c.d, std::max(i, j), std::min(i, j));
            }
        const Samples A(X, c.d, c.n, c.sparse, c.rowCount), B(Y, c.d, c.m, c.sparse, c.rowCount);
        onEachPath([&] {
            for (simd::Level level : levels())
                for (unsigned threads : threadCounts) {
                    SCOPED_TRACE(testing::Message() << "level " << int(level) << " threads " << threads);
                    CountingWork counting;
                    std::vector<double> K(crossKernel.size()), D(crossKernel.size()), KX(ownKernel.size()),
                        DX(ownKernel.size());
                    pairDistances::kernelMatrix(level, A.columns, B.columns, true, 0.7, K.data(),
                                                counting.work, threads);
                    pairDistances::distanceMatrix(level, A.columns, B.columns, true, D.data(), counting.work,
                                                  threads);
                    pairDistances::kernelMatrix(level, A.columns, A.columns, false, 0.7, KX.data(),
                                                counting.work, threads);
                    pairDistances::distanceMatrix(level, A.columns, A.columns, false, DX.data(),
                                                  counting.work, threads);
                    EXPECT_TRUE(sameBits(crossKernel, K));
                    EXPECT_TRUE(sameBits(crossDistance, D));
                    EXPECT_TRUE(sameBits(ownKernel, KX));
                    EXPECT_TRUE(sameBits(ownDistance, DX));
                    EXPECT_EQ(0, counting.held);
                }
        });
    }
}

// hist_gamma's sum: each sample's distances to the later ones in order, then those sums
// in order. Each sample's own sum is checked as well: the total's rounding hides an
// order changed within a few of them.
TEST(ChiSquareCores, SumOfDistancesKeepsItsOrder) {
    for (const PairCase& c : pairCases) {
        const std::vector<double> X = features(c.d, c.n, c.density, 3);
        std::vector<double> expectedSums(c.n, 0.0);
        double expected = 0.0;
        for (int i = 0; i < c.n; ++i) {
            for (int j = i + 1; j < c.n; ++j)
                expectedSums[i] = expectedSums[i] + referenceDistance(X, c.d, j, i);
            expected = expected + expectedSums[i];
        }
        const Samples A(X, c.d, c.n, c.sparse, c.rowCount);
        onEachPath([&] {
            for (simd::Level level : levels())
                for (unsigned threads : threadCounts) {
                    SCOPED_TRACE(testing::Message() << "d " << c.d << " n " << c.n << " threads " << threads);
                    CountingWork counting;
                    std::vector<double> sums(c.n, -1.0);
                    pairDistances::laterDistanceSums(level, A.columns, counting.work, threads, sums.data());
                    EXPECT_TRUE(sameBits(expectedSums, sums));
                    const double total =
                        pairDistances::sumOfDistances(level, A.columns, counting.work, threads);
                    EXPECT_TRUE(sameBits({expected}, {total}));
                    EXPECT_EQ(0, counting.held);
                }
        });
    }
}

// What the distances hold at once stays within the count the entries check memory
// with, on both paths, with threads, for every mix of full and sparse sides; two sparse
// sides over 2^30 rows are counted by their few stored values.
TEST(ChiSquareCores, ScratchStaysWithinItsCount) {
    const struct {
        int d, n, m;
        double density;
        int rowCount;
    } shapes[] = {{120, 300, 301, 0.3, 0}, {3000, 40, 9, 0.002, 0}, {40, 13, 700, 0.05, 1 << 30}};
    for (const auto& c : shapes) {
        const std::vector<double> X = features(c.d, c.n, c.density, 4), Y = features(c.d, c.m, c.density, 5);
        std::vector<double> D(static_cast<std::size_t>(c.n) * std::max(c.n, c.m));
        for (const bool sparseA : {false, true})
            for (const bool sparseB : {false, true}) {
                if (c.rowCount > 0 && !(sparseA && sparseB)) continue;
                SCOPED_TRACE(testing::Message()
                             << "d " << c.d << " rows " << c.rowCount << " sparse " << sparseA << sparseB);
                const Samples A(X, c.d, c.n, sparseA, c.rowCount), B(Y, c.d, c.m, sparseB, c.rowCount);
                const std::size_t storedAB = compactFeatures::storedValues(A.columns, B.columns);
                const std::size_t storedA = compactFeatures::storedValues(A.columns, A.columns);
                if (c.rowCount > 0) {
                    EXPECT_LT(pairDistances::scratchBytes(A.columns, B.columns, storedAB, 3), 16u << 20);
                }
                onEachPath([&] {
                    for (unsigned threads : {1u, 3u}) {
                        SCOPED_TRACE(testing::Message() << "threads " << threads);
                        CountingWork cross, own, sum;
                        pairDistances::distanceMatrix(simd::level(), A.columns, B.columns, true, D.data(),
                                                      cross.work, threads);
                        pairDistances::distanceMatrix(simd::level(), A.columns, A.columns, false, D.data(),
                                                      own.work, threads);
                        pairDistances::sumOfDistances(simd::level(), A.columns, sum.work, threads);
                        EXPECT_LE(cross.peakBytes,
                                  pairDistances::scratchBytes(A.columns, B.columns, storedAB, threads));
                        EXPECT_LE(own.peakBytes,
                                  pairDistances::scratchBytes(A.columns, A.columns, storedA, threads));
                        EXPECT_LE(sum.peakBytes,
                                  pairDistances::scratchBytes(A.columns, A.columns, storedA, threads) +
                                      pairDistances::sumScratchDoubles(
                                          c.n, pairDistances::workingFeatures(A.columns, A.columns, storedA),
                                          threads) *
                                          sizeof(double));
                        EXPECT_GT(cross.peakBytes, 0u);
                    }
                });
            }
    }
}

struct FactorCase {
    // A negative split means one kernel over all d features. Otherwise the entry is the mean of
    // two kernels, over features 0 to split - 1 and split to d - 1.
    int d, n, rank, split;
    double density;
    bool sparse;
};
// In the last case rank 8 exceeds the 5 samples, so at most five columns can be computed and the
// remaining three must come back as zeros.
const FactorCase factorCases[] = {
    {30, 1100, 40, -1, 0.6, false}, {30, 1100, 40, 11, 0.6, true}, {9, 700, 700, -1, 1.0, false},
    {50, 900, 35, 20, 0.1, false},  {50, 900, 35, -1, 0.1, true},  {3, 5, 8, 1, 1.0, false},
};

incompleteCholesky::Outcome factorise(const Samples& samples, const FactorCase& c, double* G, double* order,
                                      simd::Level level, const CoreWork& work, unsigned threads) {
    // The gamma 0.9 and the limit 1e-12 must stay equal to those the test passes to
    // referenceFactor, or the two factors are not comparable.
    const incompleteCholesky::Plan plan = incompleteCholesky::planSamples(samples.columns);
    return incompleteCholesky::factoriseInto(samples.columns, plan, {0.9, c.split}, 1e-12, c.rank, c.rank, G,
                                             order, level, work, threads);
}

TEST(ChiSquareCores, FactorMatchesThePlainLoop) {
    for (const FactorCase& c : factorCases) {
        SCOPED_TRACE(testing::Message() << "d " << c.d << " n " << c.n << " rank " << c.rank << " split "
                                        << c.split << " sparse " << c.sparse);
        const std::vector<double> X = features(c.d, c.n, c.density, 4);
        const ReferenceFactor expected = referenceFactor(X, c.d, c.n, 0.9, 1e-12, c.rank, c.split);
        const Samples samples(X, c.d, c.n, c.sparse);
        onEachPath([&] {
            for (simd::Level level : levels())
                for (unsigned threads : threadCounts) {
                    SCOPED_TRACE(testing::Message() << "level " << int(level) << " threads " << threads);
                    CountingWork counting;
                    // G arrives as the host creates it without a fill.
                    std::vector<double> G(static_cast<std::size_t>(c.n) * c.rank, std::nan("")), order(c.n);
                    const incompleteCholesky::Outcome outcome =
                        factorise(samples, c, G.data(), order.data(), level, counting.work, threads);
                    // G started as NaN, so an element the core never writes fails here, including
                    // those above the diagonal and in unused columns, where the reference holds
                    // 0.0.
                    EXPECT_TRUE(sameBits(expected.G, G));
                    EXPECT_EQ(expected.order, order);
                    EXPECT_EQ(expected.rank, outcome.rank);
                    EXPECT_TRUE(sameBits({expected.ratio}, {outcome.residualSum / outcome.initialSum}));
                    EXPECT_EQ(0, counting.held);
                }
        });
    }
}

// Every way the entries are made: the distance code for the one-block kernel (full,
// sparse, mixed, on each of its paths) and for each block of the two-block kernel on
// sparse sets (an empty block included), with the rows renumbered when the sets store
// fewer values than features, and grouped tiles for the two-block kernel with a full
// set; each with the whole factor and with a model's form of it
// (the pivots' samples in order, the k x k block, order 1..k), which must give the
// same bits.
TEST(ChiSquareCores, ExtensionMatchesThePlainSubstitution) {
    struct Case {
        int d, n, m, rank, split;
        double density;
        bool sparseY, sparseX;
    };
    const Case cases[] = {{30, 300, 1000, 37, -1, 0.5, false, false},
                          {30, 300, 333, 20, 12, 0.5, true, true},
                          {600, 50, 700, 9, -1, 0.5, true, true},
                          {600, 50, 70, 9, -1, 0.5, true, false},
                          {600, 50, 70, 9, -1, 0.5, false, true},
                          {5000, 60, 90, 12, -1, 0.002, true, true},
                          {40, 90, 130, 25, 15, 0.5, false, false},
                          {40, 90, 130, 25, 0, 0.3, true, false},
                          {40, 90, 130, 25, 40, 0.3, false, true},
                          {5000, 60, 90, 12, 2000, 0.002, true, true},
                          {40, 90, 130, 25, 0, 0.3, true, true},
                          {40, 90, 130, 25, 40, 0.3, true, true},
                          // Full samples of 5000 features: the factor's check takes 8 blocks of 8.
                          {5000, 60, 90, 12, -1, 0.002, false, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "d " << c.d << " m " << c.m << " split " << c.split << " sparse Y "
                                        << c.sparseY << " X " << c.sparseX << " density " << c.density);
        std::vector<double> X = features(c.d, c.n, c.density, 5), Y = features(c.d, c.m, c.density, 6);
        for (double& x : X) x = std::fabs(x);  // histograms: the factor reaches its rank
        for (double& y : Y) y = std::fabs(y);
        const ReferenceFactor factor = referenceFactor(X, c.d, c.n, 0.6, 0.0, c.rank, c.split);
        const int k = static_cast<int>(factor.rank);
        ASSERT_EQ(c.rank, k);
        std::vector<double> both(X);
        both.insert(both.end(), Y.begin(), Y.end());
        std::vector<double> expected(static_cast<std::size_t>(c.m) * c.rank, 0.0);
        for (int i = 0; i < c.m; ++i)
            for (int col = 0; col < k; ++col) {
                const int pivot = static_cast<int>(factor.order[col]) - 1;
                double value = c.split < 0 ? referenceKernel(both, c.d, pivot, c.n + i, 0.6)
                                           : (referenceKernel(both, c.d, pivot, c.n + i, 0.6, c.split, c.d) +
                                              referenceKernel(both, c.d, pivot, c.n + i, 0.6, 0, c.split)) *
                                                 0.5;
                for (int e = 0; e < col; ++e) value = value - expected[i + e * c.m] * factor.G[col + e * c.n];
                expected[i + col * c.m] = value / factor.G[col + col * c.n];
            }
        // The model's form: X(:, P(1:k)), G(1:k, 1:k), order 1..k.
        std::vector<double> pivotX, block, modelOrder;
        for (int col = 0; col < k; ++col) {
            const int pivot = static_cast<int>(factor.order[col]) - 1;
            pivotX.insert(pivotX.end(), X.begin() + pivot * c.d, X.begin() + (pivot + 1) * c.d);
            for (int row = 0; row < k; ++row) block.push_back(factor.G[row + col * c.n]);
            modelOrder.push_back(col + 1);
        }
        const std::vector<double> expectedModel(expected.begin(),
                                                expected.begin() + static_cast<std::size_t>(c.m) * k);
        const Samples training(X, c.d, c.n, c.sparseX), pivotSamples(pivotX, c.d, k, c.sparseX),
            newSamples(Y, c.d, c.m, c.sparseY);
        const lowRankExtension::Request whole{
            newSamples.columns, training.columns, c.m, c.d, c.n, 0.6, factor.G.data(), c.rank,
            factor.order.data()};
        const lowRankExtension::Request model{
            newSamples.columns, pivotSamples.columns, c.m, c.d, k, 0.6, block.data(), k, modelOrder.data()};
        std::vector<int> pivots(c.n);
        for (int i = 0; i < c.n; ++i) pivots[i] = static_cast<int>(factor.order[i]) - 1;
        std::vector<int> leading(k);
        std::iota(leading.begin(), leading.end(), 0);
        EXPECT_EQ(k, lowRankExtension::rankOf(whole));
        EXPECT_EQ(k, lowRankExtension::rankOf(model));
        // G with its first column's last entry one step off, which only the last block
        // of the factor's check sees.
        std::vector<double> nudgedG(factor.G);
        nudgedG[c.n - 1] = std::nextafter(nudgedG[c.n - 1], 2.0);
        lowRankExtension::Request nudged = whole;
        nudged.G = nudgedG.data();
        onEachPath([&] {
            for (simd::Level level : levels()) {
                for (unsigned threads : threadCounts) {
                    // What the entries count for the memory check bounds what a call holds.
                    const auto counted = [&](const lowRankExtension::Request& request, const int* order) {
                        return lowRankExtension::pivotCopyBytes(request.trainingSamples, order, k) +
                               sizeof(double) *
                                   lowRankExtension::scratchDoubles({0.6, c.split}, request.newSamples,
                                                                    request.trainingSamples, k, threads);
                    };
                    CountingWork checks;
                    {
                        threads::Team team(threads, checks.work);
                        // What the calling thread does meanwhile runs once, on it.
                        int meanwhile = 0;
                        const std::thread::id caller = std::this_thread::get_id();
                        EXPECT_TRUE(lowRankExtension::factorBelongs(
                            level, {0.6, c.split}, whole, pivots.data(), checks.work, team,
                            [&] { meanwhile += std::this_thread::get_id() == caller ? 1 : 100; }));
                        EXPECT_EQ(1, meanwhile);
                        EXPECT_FALSE(lowRankExtension::factorBelongs(level, {0.61, c.split}, whole,
                                                                     pivots.data(), checks.work, team));
                        EXPECT_FALSE(lowRankExtension::factorBelongs(level, {0.6, c.split}, nudged,
                                                                     pivots.data(), checks.work, team));
                    }
                    EXPECT_LE(checks.peakBytes, counted(whole, pivots.data())) << "threads " << threads;
                    EXPECT_EQ(0, checks.held);
                    std::vector<double> F(expected.size(), std::nan(""));
                    CountingWork wholeCall, modelCall;
                    lowRankExtension::extendInto(level, {0.6, c.split}, whole, pivots.data(), k, F.data(),
                                                 wholeCall.work, threads);
                    EXPECT_TRUE(sameBits(expected, F)) << "level " << int(level) << " threads " << threads;
                    EXPECT_LE(wholeCall.peakBytes, counted(whole, pivots.data())) << "threads " << threads;
                    std::vector<double> T(expectedModel.size(), std::nan(""));
                    lowRankExtension::extendInto(level, {0.6, c.split}, model, leading.data(), k, T.data(),
                                                 modelCall.work, threads);
                    EXPECT_TRUE(sameBits(expectedModel, T))
                        << "model, level " << int(level) << " threads " << threads;
                    EXPECT_LE(modelCall.peakBytes, counted(model, leading.data()))
                        << "model, threads " << threads;
                    EXPECT_EQ(0, wholeCall.held + modelCall.held);
                }
            }
        });
    }
}

// A stop asked for on the calling thread ends a threaded call: the exception comes out
// after every thread has stopped, and every block is freed. The calling thread polls
// before it starts threads, between its blocks and while it waits for the workers, so
// a call of this size sees the fifth poll; a factorisation polls at every step.
// (Run under AddressSanitizer and ThreadSanitizer too.)
TEST(ChiSquareCores, StopEndsAThreadedCallAndFreesEverything) {
    const int d = 64, n = 3000;
    std::vector<double> X = features(d, n, 0.5, 7);
    // Without negative values x + y cannot be negative, so distances are at least 0 and kernel
    // values at most 1.
    for (double& x : X) x = std::fabs(x);
    const Samples samples(X, d, n, false);
    std::vector<double> K(static_cast<std::size_t>(n) * n);
    for (unsigned threads : threadCounts)
        for (long stopAt : {1L, 5L, 40L}) {
            SCOPED_TRACE(testing::Message() << "threads " << threads << " stop at poll " << stopAt);
            // The kernel matrix is only sure to reach its fifth poll. At 40 it might finish
            // without throwing and fail the test, so that stop is tried on the factorisation
            // alone.
            if (stopAt < 40) {
                CountingWork counting;
                counting.stopAt = stopAt;
                EXPECT_THROW(pairDistances::kernelMatrix(simd::level(), samples.columns, samples.columns,
                                                         false, 1.0, K.data(), counting.work, threads),
                             std::runtime_error);
                EXPECT_EQ(0, counting.held);
            }
            // A fresh counter, because the polls of the kernel call above would otherwise bring
            // the stop forward.
            CountingWork counting;
            counting.stopAt = stopAt;
            // Rank 50 leaves room for more than 40 steps, each with a poll, so the latest stop
            // still falls inside the factorisation.
            const FactorCase c{d, n, 50, -1, 0.5, false};
            std::vector<double> G(static_cast<std::size_t>(n) * c.rank), order(n);
            EXPECT_THROW(factorise(samples, c, G.data(), order.data(), simd::level(), counting.work, threads),
                         std::runtime_error);
            EXPECT_EQ(0, counting.held);
        }
}

}  // namespace
