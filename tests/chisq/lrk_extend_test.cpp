// lrk_hist_extend and lrk_hist_pair_extend, hist_distance and hist_gamma through the
// stand-in host: every vector path against plain loops written from the definitions.
#include <algorithm>
#include <cmath>
#include <numeric>

#include "chiSquareReference.h"
#include "moduleTest.h"
#include "sparseInputs.h"

namespace {

std::vector<double> histograms(int d, int n, unsigned seed) {
    std::vector<double> X = randomFeatures(d, n, seed);
    for (double& x : X) x = std::fabs(x);
    return X;
}

// The kernel of samples a of A and b of B (both d rows), one block or two.
double kernelOf(const std::vector<double>& A, int a, const std::vector<double>& B, int b, int d, double gamma,
                int split) {
    std::vector<double> pair(A.begin() + a * d, A.begin() + (a + 1) * d);
    pair.insert(pair.end(), B.begin() + b * d, B.begin() + (b + 1) * d);
    if (split < 0) return referenceKernel(pair, d, 0, 1, gamma);
    const double first = referenceKernel(pair, d, 0, 1, gamma, 0, split);
    const double second = referenceKernel(pair, d, 0, 1, gamma, split, d);
    return (second + first) * 0.5;
}

struct Factor {
    std::vector<double> G, order;
    int columns;
    int rank;
};

Factor factorOf(const std::vector<double>& X, int d, int n, double gamma, int rank, int split) {
    host::Array features = host::doubles(d, n, X), g = host::scalar(gamma), eta = host::scalar(0.0),
                r = host::scalar(rank), s = host::scalar(split);
    std::vector<const mxArray*> inputs{features.get(), g.get(), eta.get(), r.get()};
    if (split >= 0) inputs.push_back(s.get());
    host::Result result = loadModule(split < 0 ? "lrk_hist" : "lrk_hist_pair").call(3, inputs);
    return {host::values(result.outputs[0].get()), host::values(result.outputs[1].get()), rank,
            static_cast<int>(host::values(result.outputs[2].get())[0])};
}

// Forward substitution in the stated order, one row at a time.
std::vector<double> referenceRows(const std::vector<double>& Y, int m, const std::vector<double>& X, int d,
                                  int n, double gamma, int split, const Factor& factor) {
    const int k = factor.rank;
    std::vector<double> F(static_cast<std::size_t>(m) * factor.columns, 0.0);
    for (int i = 0; i < m; ++i)
        for (int c = 0; c < k; ++c) {
            const int pivot = static_cast<int>(factor.order[c]) - 1;
            double value = kernelOf(X, pivot, Y, i, d, gamma, split);
            for (int e = 0; e < c; ++e) value = value - F[i + e * m] * factor.G[c + e * n];
            F[i + c * m] = value / factor.G[c + c * n];
        }
    return F;
}

host::Result extendCall(const std::vector<double>& Y, int m, const std::vector<double>& X, int d, int n,
                        double gamma, int split, const Factor& factor) {
    host::Array newSamples = host::doubles(d, m, Y), features = host::doubles(d, n, X),
                g = host::scalar(gamma), G = host::doubles(n, factor.columns, factor.G),
                P = host::doubles(1, n, factor.order), s = host::scalar(split);
    std::vector<const mxArray*> inputs{newSamples.get(), features.get(), g.get(), G.get(), P.get()};
    if (split >= 0) inputs.push_back(s.get());
    return loadModule(split < 0 ? "lrk_hist_extend" : "lrk_hist_pair_extend").call(1, inputs);
}

// New samples in partial and whole blocks of 32 and in several tiles, ranks that leave
// partial passes of pivots, splits at either end, negative features and gamma, and raw counts.
TEST(LowRankExtension, MatchesThePlainSubstitutionOnEveryPath) {
    struct Case {
        int d, n, m, rank, split;
        double gamma;
        bool signedData;
    };
    const Case cases[] = {
        {7, 40, 37, 11, -1, 0.9, false},
        {7, 40, 37, 11, 3, 0.9, false},
        {12, 80, 64, 40, -1, 1.7, false},
        {12, 80, 65, 40, 12, 1.7, false},
        {5, 30, 5, 30, 0, 0.2, false},
        {3, 25, 70, 6, -1, -0.4, true},
        {3, 25, 70, 6, 1, -0.4, true},
        {4, 9, 1, 1, 2, 3.0, false},
        // 300 features: tiles of 96 new samples, the last one of 8.
        {300, 40, 200, 9, -1, 0.5, false},
        {300, 40, 200, 9, 150, 0.5, false},
    };
    unsigned seed = 400;
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "d " << c.d << " n " << c.n << " m " << c.m << " rank " << c.rank
                                        << " split " << c.split);
        const std::vector<double> X =
            c.signedData ? randomFeatures(c.d, c.n, seed) : histograms(c.d, c.n, seed);
        const std::vector<double> Y =
            c.signedData ? randomFeatures(c.d, c.m, seed + 1) : histograms(c.d, c.m, seed + 1);
        seed += 2;
        const Factor factor = factorOf(X, c.d, c.n, c.gamma, c.rank, c.split);
        ASSERT_GT(factor.rank, 0);
        const std::vector<double> expected = referenceRows(Y, c.m, X, c.d, c.n, c.gamma, c.split, factor);
        for (const char* path : simdPaths) {
            SimdPath forced(path);
            host::Result result = extendCall(Y, c.m, X, c.d, c.n, c.gamma, c.split, factor);
            EXPECT_EQ(0u, result.reclaimedBlocks) << path;
            EXPECT_EQ((std::vector<std::size_t>{std::size_t(c.m), std::size_t(c.rank)}),
                      host::dims(result.outputs[0].get()));
            EXPECT_TRUE(sameBits(expected, host::values(result.outputs[0].get()))) << path;
        }
    }
}

// A factor wider than its rank (four distinct samples, each six times, stop at rounding
// residuals): the columns of F past the rank are exactly zero, as the output is created
// without a fill.
TEST(LowRankExtension, ColumnsPastTheRankAreZero) {
    const int d = 6, n = 24, m = 10, columns = 16;
    const std::vector<double> distinct = histograms(d, 4, 600);
    std::vector<double> X;
    for (int copy = 0; copy < n / 4; ++copy) X.insert(X.end(), distinct.begin(), distinct.end());
    const std::vector<double> Y = histograms(d, m, 601);
    for (const int split : {-1, 3}) {
        const Factor factor = factorOf(X, d, n, 0.8, columns, split);
        ASSERT_LT(factor.rank, columns) << split;
        const std::vector<double> expected = referenceRows(Y, m, X, d, n, 0.8, split, factor);
        for (const char* path : simdPaths) {
            SimdPath forced(path);
            host::Result result = extendCall(Y, m, X, d, n, 0.8, split, factor);
            EXPECT_TRUE(sameBits(expected, host::values(result.outputs[0].get()))) << path << " " << split;
        }
    }
}

// The first column of G is checked against the kernel, bit for bit: one unit in the
// last place of one entry, another gamma or another split is refused, with nothing
// left behind.
TEST(LowRankExtension, RefusesAFactorOfOtherInputs) {
    const int d = 6, n = 20, m = 3;
    const std::vector<double> X = histograms(d, n, 7), Y = histograms(d, m, 8);
    const std::string message =
        "G is not a factor of these samples and this kernel: its first column differs from the kernel of "
        "X(:, P) "
        "with its first pivot. Give the X, gamma and factor of one call.\n";
    Factor factor = factorOf(X, d, n, 1.0, 4, -1);
    EXPECT_EQ(0u, extendCall(Y, m, X, d, n, 1.0, -1, factor).reclaimedBlocks);
    for (int variant = 0; variant < 2; ++variant) {
        Factor changed = factor;
        double gamma = 1.0;
        if (variant == 0) changed.G[13] = std::nextafter(changed.G[13], 2.0);
        if (variant == 1) gamma = std::nextafter(1.0, 2.0);
        host::Array newSamples = host::doubles(d, m, Y), features = host::doubles(d, n, X),
                    g = host::scalar(gamma), G = host::doubles(n, 4, changed.G),
                    P = host::doubles(1, n, changed.order);
        EXPECT_EQ(rejection("lrk_hist_extend", "value", message),
                  callRejection(loadModule("lrk_hist_extend"), 1,
                                {newSamples.get(), features.get(), g.get(), G.get(), P.get()}));
    }
    Factor pair = factorOf(X, d, n, 1.0, 4, 2);
    host::Array newSamples = host::doubles(d, m, Y), features = host::doubles(d, n, X), g = host::scalar(1.0),
                G = host::doubles(n, 4, pair.G), P = host::doubles(1, n, pair.order), s = host::scalar(3);
    const std::string pairMessage =
        "G is not a factor of these samples and this kernel: its first column differs from the kernel of "
        "X(:, P) "
        "with its first pivot. Give the X, gamma, s and factor of one call.\n";
    EXPECT_EQ(rejection("lrk_hist_pair_extend", "value", pairMessage),
              callRejection(loadModule("lrk_hist_pair_extend"), 1,
                            {newSamples.get(), features.get(), g.get(), G.get(), P.get(), s.get()}));
}

// F has as many rows as Y has columns and as many columns as G: past 2^31 elements it
// is refused before anything is created, even when no sample has features and the
// factor has rank 0.
TEST(LowRankExtension, RefusesAResultPast32BitPositions) {
    const int n = 3;
    host::Array Y = host::doubles(0, 1 << 20), X = host::doubles(0, n), gamma = host::scalar(1.0),
                G = host::doubles(n, 2048), P = host::doubles(1, n, {2, 3, 1});
    EXPECT_EQ(
        rejection("lrk_hist_extend", "size",
                  "The result would have 1048576 rows and 2048 columns; at most 2147483647 elements are "
                  "supported.\n"),
        callRejection(loadModule("lrk_hist_extend"), 1, {Y.get(), X.get(), gamma.get(), G.get(), P.get()}));
}

double plainDistance(const std::vector<double>& A, int a, const std::vector<double>& B, int b, int d) {
    double distance = 0.0;
    for (int f = 0; f < d; ++f) {
        const double x = A[f + a * d], y = B[f + b * d];
        const double sum = x + y;
        const double difference = x - y;
        distance = distance + difference * difference / (sum == 0.0 ? 1.0 : sum);
    }
    return distance;
}

// Distances of more samples than one tile holds, and the mean over pairs summed
// column by column, on every path.
TEST(ChiSquareDistance, DistanceMatrixAndGammaMatchThePlainLoop) {
    const int d = 300, n = 230, m = 13;
    std::vector<double> X = randomFeatures(d, n, 21), Y = randomFeatures(d, m, 22);
    X[5] = std::nan("");
    std::vector<double> expected(static_cast<std::size_t>(n) * n), cross(static_cast<std::size_t>(n) * m);
    for (int j = 0; j < n; ++j)
        for (int i = 0; i < n; ++i)
            expected[i + j * n] = i == j ? 0.0 : plainDistance(X, std::max(i, j), X, std::min(i, j), d);
    for (int j = 0; j < m; ++j)
        for (int i = 0; i < n; ++i) cross[i + j * n] = plainDistance(X, i, Y, j, d);
    const std::vector<double> G = histograms(d, n, 23);
    double total = 0.0;
    for (int i = 0; i < n; ++i) {
        double column = 0.0;
        for (int j = i + 1; j < n; ++j) column = column + plainDistance(G, i, G, j, d);
        total = total + column;
    }
    const double gamma = 1.0 / (total / (static_cast<double>(n) * (n - 1) / 2));
    host::Array one = host::doubles(d, n, X), other = host::doubles(d, m, Y),
                histogramSet = host::doubles(d, n, G);
    for (const char* path : simdPaths) {
        SimdPath forced(path);
        EXPECT_TRUE(sameBits(expected,
                             host::values(loadModule("hist_distance").call(1, {one.get()}).outputs[0].get())))
            << path;
        EXPECT_TRUE(sameBits(
            cross,
            host::values(loadModule("hist_distance").call(1, {one.get(), other.get()}).outputs[0].get())))
            << path;
        EXPECT_TRUE(
            sameBits(std::vector<double>{gamma},
                     host::values(loadModule("hist_gamma").call(1, {histogramSet.get()}).outputs[0].get())))
            << path;
    }
}

// 1 / the mean distance over the pairs i < j: each column's distances to the later
// columns summed in order, then the column sums in order, divided once.
double plainGamma(const std::vector<double>& X, int d, int n) {
    double total = 0.0;
    for (int i = 0; i < n; ++i) {
        double column = 0.0;
        for (int j = i + 1; j < n; ++j) column = column + plainDistance(X, i, X, j, d);
        total = total + column;
    }
    return 1.0 / (total / (static_cast<double>(n) * (n - 1) / 2));
}

std::vector<double> callFor(const char* module, const std::vector<const mxArray*>& inputs) {
    return host::values(loadModule(module).call(1, inputs).outputs[0].get());
}

// Sparse X (and Y) give the bits of the plain loop over the full values, in both forms
// of hist_distance and in hist_gamma, on every vector path and on both of the modules'
// paths: stored zeros, empty columns, NaN, Inf, negative and subnormal values, an
// all-zero matrix, and more samples than one tile of either path holds.
TEST(ChiSquareDistance, SparseInputGivesTheBitsOfTheFullMatrix) {
    unsigned seed = 70;
    for (const SparseShape& shape : sparseShapes) {
        SCOPED_TRACE(testing::Message()
                     << shape.d << "x" << shape.n << " vs " << shape.m << " at " << shape.density);
        const int d = shape.d, n = shape.n, m = shape.m;
        std::vector<double> X = fewValues(d, n, shape.density, shape.special, seed++);
        const std::vector<double> Y = fewValues(d, m, shape.density, shape.special, seed++);
        if (n > 3) std::fill_n(X.begin() + 2 * d, d, 0.0);
        std::vector<double> expected(static_cast<std::size_t>(n) * n), cross(static_cast<std::size_t>(n) * m);
        for (int j = 0; j < n; ++j)
            for (int i = 0; i < n; ++i)
                expected[i + j * n] = i == j ? 0.0 : plainDistance(X, std::max(i, j), X, std::min(i, j), d);
        for (int j = 0; j < m; ++j)
            for (int i = 0; i < n; ++i) cross[i + j * n] = plainDistance(X, i, Y, j, d);
        const std::vector<double> gamma{plainGamma(X, d, n)};
        const bool histograms =
            std::all_of(X.begin(), X.end(), [](double v) { return v >= 0.0 && v < HUGE_VAL; });
        host::Array sparseX = sparseOf(X, d, n, 7), fullX = host::doubles(d, n, X);
        host::Array sparseY = sparseOf(Y, d, m), fullY = host::doubles(d, m, Y);
        for (const char* path : simdPaths) {
            const SimdPath forced(path);
            for (const char* chosen : chiSquarePaths) {
                SCOPED_TRACE(testing::Message() << path << " " << chosen);
                const ChiSquarePath forcedPath(chosen);
                EXPECT_TRUE(sameBits(expected, callFor("hist_distance", {sparseX.get()})));
                EXPECT_TRUE(sameBits(expected, callFor("hist_distance", {fullX.get()})));
                EXPECT_TRUE(sameBits(cross, callFor("hist_distance", {sparseX.get(), sparseY.get()})));
                EXPECT_TRUE(sameBits(cross, callFor("hist_distance", {sparseX.get(), fullY.get()})));
                EXPECT_TRUE(sameBits(cross, callFor("hist_distance", {fullX.get(), sparseY.get()})));
                // hist_gamma refuses values no histogram holds; the others it reads.
                if (histograms) {
                    EXPECT_TRUE(sameBits(gamma, callFor("hist_gamma", {sparseX.get()})));
                    EXPECT_TRUE(sameBits(gamma, callFor("hist_gamma", {fullX.get()})));
                } else {
                    EXPECT_THROW(callFor("hist_gamma", {sparseX.get()}), host::Error);
                    EXPECT_THROW(callFor("hist_gamma", {fullX.get()}), host::Error);
                }
            }
        }
    }
}

// Past 2000 columns hist_gamma takes 2000 evenly spaced ones, from a sparse X as from
// a full one.
TEST(ChiSquareDistance, GammaOfSpacedColumnsOfASparseMatrix) {
    const int d = 50, n = 2601;
    const std::vector<double> X = fewValues(d, n, 0.1, false, 90);
    std::vector<double> taken;
    for (int t = 0; t < 2000; ++t) {
        const int column = static_cast<int>(static_cast<long long>(t) * (n - 1) / 1999);
        taken.insert(taken.end(), X.begin() + static_cast<std::ptrdiff_t>(column) * d,
                     X.begin() + static_cast<std::ptrdiff_t>(column + 1) * d);
    }
    host::Array subset = host::doubles(d, 2000, taken);
    const std::vector<double> expected = callFor("hist_gamma", {subset.get()});
    host::Array sparseX = sparseOf(X, d, n, 5), fullX = host::doubles(d, n, X);
    for (const char* chosen : chiSquarePaths) {
        const ChiSquarePath forcedPath(chosen);
        EXPECT_TRUE(sameBits(expected, callFor("hist_gamma", {sparseX.get()}))) << chosen;
        EXPECT_TRUE(sameBits(expected, callFor("hist_gamma", {fullX.get()}))) << chosen;
    }
}

}  // namespace
