#include "chiSquareReference.h"
#include "moduleTest.h"
#include "sparseInputs.h"

#include <climits>
#include <cmath>
#include <limits>

namespace {

const double inf = std::numeric_limits<double>::infinity();

const host::Module& histKernel() { return loadModule("hist_kernel"); }

// Borrows gamma, so the caller keeps that array alive through the call. The checks on the n x n
// size and on silent output are EXPECTs: a failure is recorded and the values are still returned.
std::vector<double> kernelOf(const std::vector<double>& X, int d, int n, const mxArray* gamma) {
    host::Array features = host::doubles(d, n, X);
    host::Result result = histKernel().call(1, {features.get(), gamma});
    EXPECT_EQ((std::vector<std::size_t>{std::size_t(n), std::size_t(n)}),
              host::dims(result.outputs[0].get()));
    EXPECT_TRUE(result.printed.empty());
    return host::values(result.outputs[0].get());
}

// The named array g keeps the scalar alive until the inner call returns. Pass gamma as a double
// such as 0.0: a literal 0 converts equally well to a null pointer, which makes the two overloads
// ambiguous.
std::vector<double> kernelOf(const std::vector<double>& X, int d, int n, double gamma) {
    host::Array g = host::scalar(gamma);
    return kernelOf(X, d, n, g.get());
}

// hist_kernel(X, gamma, Y) for a d x n X and a d x m Y.
std::vector<double> crossKernelOf(const std::vector<double>& X, const std::vector<double>& Y, int d, int n,
                                  int m, double gamma) {
    // Both feature arrays take the same d, so this helper cannot produce a row mismatch; tests of
    // that build their own arrays. The result has one row per sample of X and one column per
    // sample of Y.
    host::Array features = host::doubles(d, n, X);
    host::Array others = host::doubles(d, m, Y);
    host::Array g = host::scalar(gamma);
    host::Result result = histKernel().call(1, {features.get(), g.get(), others.get()});
    EXPECT_EQ((std::vector<std::size_t>{std::size_t(n), std::size_t(m)}),
              host::dims(result.outputs[0].get()));
    return host::values(result.outputs[0].get());
}

// The plain loop for every pair of a column of X and a column of Y.
std::vector<double> referenceCrossKernel(const std::vector<double>& X, const std::vector<double>& Y, int d,
                                         int n, int m, double gamma) {
    // referenceKernel picks both samples of a pair from one matrix, so Y's columns are appended
    // after X's. With n = 13, column 4 of Y is column 17 of the joined matrix, which is the n + j
    // passed below.
    std::vector<double> both(X);
    both.insert(both.end(), Y.begin(), Y.end());
    // The cast comes before the product so that it is computed in std::size_t instead of int.
    std::vector<double> K(static_cast<std::size_t>(n) * m);
    for (int j = 0; j < m; ++j)
        for (int i = 0; i < n; ++i)
            K[i + static_cast<std::size_t>(j) * n] = referenceKernel(both, d, i, n + j, gamma);
    return K;
}

// Features drawn from signed zeros, opposite values, infinities, NaN and extremes.
std::vector<double> specialFeatures(int d, int n, unsigned seed) {
    // The values are chosen for how pairs of them behave: 1 and -1 sum to 0, where the denominator
    // becomes 1; inf against inf gives NaN through inf - inf; the square of 1e300 overflows to inf
    // and that of 1e-300 underflows to 0.
    const double pool[] = {0.0, -0.0, 1.0, -1.0, 2.0, -2.0, 0.5, inf, -inf, std::nan(""), 1e-300, 1e300, 3.0};
    // The raw generator output is reduced with % instead of going through a standard distribution.
    // The sequence of mt19937 is fixed by the C++ standard while distributions may differ between
    // libraries, so a seed gives the same features everywhere.
    std::mt19937 generator(seed);
    std::vector<double> X(static_cast<std::size_t>(d) * n);
    for (double& x : X) x = pool[generator() % (sizeof pool / sizeof pool[0])];
    return X;
}

TEST(HistKernel, ExportsTheVersionText) { EXPECT_STREQ("MATLAB R14 native", histKernel().version()); }

TEST(HistKernel, SmallSizes) {
    // With n = 0 the data is empty and the helper also checks that the result is 0 x 0. A single
    // sample leaves just the diagonal entry, 1.
    EXPECT_TRUE(kernelOf({}, 3, 0, 1.0).empty());
    EXPECT_EQ(std::vector<double>{1.0}, kernelOf({0.5, 0.25}, 2, 1, 1.0));
    // d = 0: every distance is 0, every entry exp(-gamma * 0) = 1.
    EXPECT_EQ(std::vector<double>(9, 1.0), kernelOf({}, 0, 3, 2.5));
}

TEST(HistKernel, FeatureContributions) {
    // Columns: (1, 0), (-1, 0), (-2, 0), (1, 0). Pairs: 1 & -1 contribute 4 (sum 0 ->
    // denominator 1); -1 & -2 contribute 1/(-3); identical columns give 1; zeros nothing.
    const std::vector<double> X{1, 0, -1, 0, -2, 0, 1, 0};
    const std::vector<double> K = kernelOf(X, 2, 4, 0.5);
    EXPECT_EQ(mexmath::exp(-0.5 * 4.0), K[1 + 0 * 4]);
    EXPECT_EQ(mexmath::exp((-0.5) * (1.0 / -3.0)), K[2 + 1 * 4]);
    EXPECT_GT(K[2 + 1 * 4], 1.0);
    EXPECT_EQ(1.0, K[3 + 0 * 4]);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(1.0, K[i + i * 4]);
}

TEST(HistKernel, GammaValues) {
    // Samples 0 and 1 identical (distance 0), sample 2 at a positive distance.
    const std::vector<double> X{1, 2, 1, 2, 3, 1};
    // NaN plays two parts here: in atZero it means the entry has to be NaN, in atPositive that no
    // exact value is checked. A false aboveOne checks nothing by itself.
    struct Case {
        double gamma;
        double atZero;      // entry for the pair at distance 0
        bool aboveOne;      // entry for a pair at positive distance exceeds 1
        double atPositive;  // or equals this (NaN: not checked)
    };
    // Gamma -1 turns the distance 1.33 into exp(1.33), about 3.8. An infinite gamma gives -inf * 0
    // = NaN for the identical pair and exp(-inf) = 0 for the other one.
    const Case cases[] = {
        {0.0, 1.0, false, 1.0},
        {-1.0, 1.0, true, std::nan("")},
        {inf, std::nan(""), false, 0.0},
    };
    for (const Case& c : cases) {
        const std::vector<double> K = kernelOf(X, 2, 3, c.gamma);
        SCOPED_TRACE(c.gamma);
        if (std::isnan(c.atZero)) {
            EXPECT_TRUE(std::isnan(K[1]));
        } else {
            EXPECT_EQ(c.atZero, K[1]);
        }
        if (c.aboveOne) {
            EXPECT_GT(K[2], 1.0);
        }
        if (!std::isnan(c.atPositive)) {
            EXPECT_EQ(c.atPositive, K[2]);
        }
        // Holds for infinite gamma as well, where computing a sample against itself would give NaN
        // like K[1]. The diagonal has to be set to 1, not derived from a distance of 0.
        for (int i = 0; i < 3; ++i) EXPECT_EQ(1.0, K[i + i * 3]);
    }
}

TEST(HistKernel, NaNFeatureSpoilsItsRowAndColumnOnly) {
    std::vector<double> X = randomFeatures(4, 5, 7);
    // Feature 2 of sample 3. One NaN feature makes the whole sum NaN for each pair of sample 3
    // with another sample.
    X[2 + 3 * 4] = std::nan("");
    const std::vector<double> K = kernelOf(X, 4, 5, 1.0);
    for (int i = 0; i < 5; ++i) {
        for (int j = 0; j < 5; ++j) {
            // The i != j term leaves out the diagonal entry of sample 3, which stays 1 in spite of
            // its NaN feature. Pairs without sample 3 must come out as numbers, so the NaN may not
            // leak into samples computed next to it.
            const bool touchesSample3 = (i == 3 || j == 3) && i != j;
            EXPECT_EQ(touchesSample3, std::isnan(K[i + j * 5])) << i << "," << j;
        }
    }
    EXPECT_EQ(1.0, K[3 + 3 * 5]);
}

TEST(HistKernel, MatchesThePlainLoopBitForBit) {
    // Sizes such as 31 and 257 are not multiples of 2, 4 or 8 and leave a remainder after whole
    // vectors, while 64 and 4096 divide evenly. The 21 samples of the last shape fill two groups
    // of eight and leave a partial one of five.
    const struct {
        int d, n;
        double gamma;
    } shapes[] = {{1, 7, 0.3},
                  {5, 13, 1.0},
                  {31, 40, 0.05},
                  {64, 37, 2.0},
                  {257, 9, 0.01},
                  // Samples of 4096 features go through the module's scratch tile eight at a time.
                  {4096, 21, 0.001}};
    unsigned seed = 1;
    for (const auto& shape : shapes) {
        const std::vector<double> X = randomFeatures(shape.d, shape.n, seed++);
        // Each pair i < j is computed once and stored on both sides of the diagonal. For n = 7,
        // the pair (2, 5) goes to positions 2 + 5 * 7 = 37 and 5 + 2 * 7 = 19.
        std::vector<double> expected(static_cast<std::size_t>(shape.n) * shape.n);
        for (int i = 0; i < shape.n; ++i) {
            expected[i + i * shape.n] = 1.0;
            for (int j = i + 1; j < shape.n; ++j)
                expected[j + i * shape.n] = expected[i + j * shape.n] =
                    referenceKernel(X, shape.d, i, j, shape.gamma);
        }
        for (const char* path : simdPaths) {
            SCOPED_TRACE(testing::Message() << shape.d << "x" << shape.n << " " << path);
            // Has to be a named object: a temporary would be destroyed at the end of this
            // statement, before the kernel call below.
            const SimdPath forced(path);
            const std::vector<double> K = kernelOf(X, shape.d, shape.n, shape.gamma);
            EXPECT_TRUE(sameBits(expected, K));
            // Compares the result with its own transpose. ASSERT ends the test at the first uneven
            // pair instead of reporting up to n * n of them.
            for (int i = 0; i < shape.n; ++i)
                for (int j = 0; j < shape.n; ++j)
                    ASSERT_EQ(bitsOf(K[i + j * shape.n]), bitsOf(K[j + i * shape.n]));
        }
    }
}

// Special values over enough samples that whole blocks of pairs are computed together
// as well as one at a time.
TEST(HistKernel, SpecialValuesMatchThePlainLoopBitForBit) {
    const int d = 5, n = 29;
    const std::vector<double> X = specialFeatures(d, n, 3);
    std::vector<double> expected(static_cast<std::size_t>(n) * n);
    for (int i = 0; i < n; ++i) {
        // Set, not computed: a sample holding NaN or an infinity would have a NaN distance to
        // itself.
        expected[i + i * n] = 1.0;
        for (int j = i + 1; j < n; ++j)
            expected[j + i * n] = expected[i + j * n] = referenceKernel(X, d, i, j, 0.25);
    }
    for (const char* path : simdPaths) {
        const SimdPath forced(path);
        EXPECT_TRUE(sameBits(expected, kernelOf(X, d, n, 0.25))) << path;
    }
}

TEST(HistKernel, CrossKernelMatchesThePlainLoopBitForBit) {
    // Both n < m and n > m occur, so swapping the two counts in the result's layout would show up.
    // With 4096 features, 21 and 13 samples each leave a group of five after the full groups of
    // eight.
    const struct {
        int d, n, m;
        bool special;
    } shapes[] = {{1, 1, 1, false},    {5, 13, 9, false}, {31, 8, 17, false}, {64, 23, 3, false},
                  {257, 9, 10, false}, {5, 29, 31, true}, {16, 17, 8, true},  {4096, 21, 13, false}};
    unsigned seed = 20;
    for (const auto& shape : shapes) {
        SCOPED_TRACE(testing::Message() << shape.d << "x" << shape.n << " vs " << shape.m);
        const std::vector<double> X = shape.special ? specialFeatures(shape.d, shape.n, seed++)
                                                    : randomFeatures(shape.d, shape.n, seed++);
        std::vector<double> Y = shape.special ? specialFeatures(shape.d, shape.m, seed++)
                                              : randomFeatures(shape.d, shape.m, seed++);
        // One NaN in the middle of Y spoils a single column of the result. For d = 5 and m = 9,
        // index 45 / 2 = 22 is feature 2 of column 4. Special shapes draw NaN from their pool
        // already.
        if (!shape.special) Y[Y.size() / 2] = std::nan("");
        const std::vector<double> expected = referenceCrossKernel(X, Y, shape.d, shape.n, shape.m, 0.5);
        for (const char* path : simdPaths) {
            const SimdPath forced(path);
            EXPECT_TRUE(sameBits(expected, crossKernelOf(X, Y, shape.d, shape.n, shape.m, 0.5))) << path;
        }
    }
}

// hist_kernel(X, gamma, X) is hist_kernel(X, gamma), unit diagonal included, even where
// a computed diagonal would be NaN (non-finite features, infinite gamma); and each
// cross entry has the bits of the two-input form's entry for the same pair.
TEST(HistKernel, CrossKernelOfASetWithItselfIsItsKernelMatrix) {
    const int d = 6, n = 19;
    // With infinite gamma, even finite samples would get a NaN diagonal, from -inf * 0. Equality
    // with the two-input result therefore shows that the module recognizes Y as X.
    for (const double gamma : {0.5, inf}) {
        SCOPED_TRACE(gamma);
        const std::vector<double> X = specialFeatures(d, n, 5);
        EXPECT_TRUE(sameBits(kernelOf(X, d, n, gamma), crossKernelOf(X, X, d, n, n, gamma)));
    }
    // Finite features are needed here. Each sample still meets itself, at row n - 1 - column, and
    // that entry is now computed as exp(0) = 1, which agrees with the diagonal copied from K.
    const std::vector<double> X = randomFeatures(d, n, 6);
    const std::vector<double> K = kernelOf(X, d, n, 0.5);
    // Y: the columns of X in reverse order, so the cross entries are computed.
    std::vector<double> Y;
    // Column k of expected is column n - 1 - k of K, built in step with Y. With n = 19, the first
    // column of both is taken from sample 18.
    std::vector<double> expected;
    for (int j = n - 1; j >= 0; --j) {
        Y.insert(Y.end(), X.begin() + j * d, X.begin() + (j + 1) * d);
        expected.insert(expected.end(), K.begin() + j * n, K.begin() + (j + 1) * n);
    }
    for (const char* path : simdPaths) {
        const SimdPath forced(path);
        EXPECT_TRUE(sameBits(expected, crossKernelOf(X, Y, d, n, n, 0.5))) << path;
    }
}

TEST(HistKernel, CrossKernelSmallSizes) {
    // No samples in Y gives a 4 x 0 result and none in X a 0 x 4 one. The helper checks those
    // sizes, so an empty result of another shape fails too.
    EXPECT_TRUE(crossKernelOf(randomFeatures(3, 4, 1), {}, 3, 4, 0, 1.0).empty());
    EXPECT_TRUE(crossKernelOf({}, randomFeatures(3, 4, 1), 3, 0, 4, 1.0).empty());
    // d = 0: every distance is 0, every entry exp(-gamma * 0).
    EXPECT_EQ(std::vector<double>(6, 1.0), crossKernelOf({}, {}, 0, 2, 3, 2.5));
    // The two-input limit of 46340 samples comes from the n x n result; it does not
    // apply to an n x 1 result.
    EXPECT_EQ(std::vector<double>(46341, 1.0), crossKernelOf({}, {}, 0, 46341, 1, 1.0));
}

// ---- sparse input, and full input with many zeros ----

std::vector<double> referenceKernelMatrix(const std::vector<double>& X, int d, int n, double gamma) {
    // Fills both triangles from one computation per pair i < j and sets the diagonal to 1, which
    // is the rule for one set. referenceCrossKernel has no such rule and computes each entry.
    std::vector<double> K(static_cast<std::size_t>(n) * n);
    for (int i = 0; i < n; ++i) {
        K[i + static_cast<std::size_t>(i) * n] = 1.0;
        for (int j = i + 1; j < n; ++j)
            K[j + static_cast<std::size_t>(i) * n] = K[i + static_cast<std::size_t>(j) * n] =
                referenceKernel(X, d, i, j, gamma);
    }
    return K;
}

// Takes ready-made arrays so that sparse and full inputs can be mixed freely. It does not check
// the size of the result; callers compare the values alone.
std::vector<double> callKernel(const std::vector<const mxArray*>& inputs) {
    host::Result result = histKernel().call(1, inputs);
    return host::values(result.outputs[0].get());
}

// Sparse X (and Y), and full ones with many zeros, give the bits of the plain loop over
// the full values, both forms, on every vector path and on both of the module's paths.
// Shapes include empty columns, an all-zero matrix, explicit zeros, groups of samples
// whose union holds every feature, and enough samples for several tiles of each path.
TEST(HistKernel, SparseAndZeroHeavyInputGiveTheBitsOfTheFullMatrix) {
    unsigned seed = 50;
    for (const SparseShape& shape : sparseShapes) {
        SCOPED_TRACE(testing::Message()
                     << shape.d << "x" << shape.n << " vs " << shape.m << " at " << shape.density);
        // X is changed once more below, before the expected matrices and both stored forms are
        // made from it. Keep that order, or they would describe different data.
        std::vector<double> X = fewValues(shape.d, shape.n, shape.density, shape.special, seed++);
        const std::vector<double> Y = fewValues(shape.d, shape.m, shape.density, shape.special, seed++);
        // An empty column in the middle of a group.
        if (shape.n > 3) std::fill_n(X.begin() + 2 * shape.d, shape.d, 0.0);
        const std::vector<double> expected = referenceKernelMatrix(X, shape.d, shape.n, 0.7);
        const std::vector<double> expectedCross = referenceCrossKernel(X, Y, shape.d, shape.n, shape.m, 0.7);
        host::Array gamma = host::scalar(0.7);
        host::Array sparseX = sparseOf(X, shape.d, shape.n, 7), fullX = host::doubles(shape.d, shape.n, X);
        host::Array sparseY = sparseOf(Y, shape.d, shape.m), fullY = host::doubles(shape.d, shape.m, Y);
        for (const char* path : simdPaths) {
            const SimdPath forced(path);
            for (const char* chosen : chiSquarePaths) {
                SCOPED_TRACE(testing::Message() << path << " " << chosen);
                // Forced inside the vector path loop, so each vector path runs with each value of
                // chiSquarePaths. The six calls share two expected matrices: how X and Y are
                // stored must not alter a bit.
                const ChiSquarePath forcedPath(chosen);
                EXPECT_TRUE(sameBits(expected, callKernel({sparseX.get(), gamma.get()})));
                EXPECT_TRUE(sameBits(expected, callKernel({fullX.get(), gamma.get()})));
                EXPECT_TRUE(sameBits(expectedCross, callKernel({sparseX.get(), gamma.get(), sparseY.get()})));
                EXPECT_TRUE(sameBits(expectedCross, callKernel({sparseX.get(), gamma.get(), fullY.get()})));
                EXPECT_TRUE(sameBits(expectedCross, callKernel({fullX.get(), gamma.get(), sparseY.get()})));
                EXPECT_TRUE(sameBits(expectedCross, callKernel({fullX.get(), gamma.get(), fullY.get()})));
            }
        }
    }
}

// Y holding X's values, however either stores them, is the kernel matrix of one set
// (unit diagonal even for NaN samples); values that differ in one bit are not.
TEST(HistKernel, SparseCrossKernelOfASetWithItself) {
    const int d = 30, n = 12;
    std::vector<double> X = fewValues(d, n, 0.2, true, 8);
    // Index 5 is feature 5 of sample 0. The NaN makes the diagonal entry of sample 0 depend on
    // whether Y is recognized as X: 1 if it is, NaN if the entry is computed.
    X[5] = std::nan("");
    host::Array gamma = host::scalar(0.5);
    const std::vector<double> K = referenceKernelMatrix(X, d, n, 0.5);
    host::Array plain = sparseOf(X, d, n), withZeros = sparseOf(X, d, n, 3), full = host::doubles(d, n, X);
    for (const mxArray* Y : {plain.get(), withZeros.get(), full.get()})
        EXPECT_TRUE(sameBits(K, callKernel({plain.get(), gamma.get(), Y})));
    EXPECT_TRUE(sameBits(K, callKernel({full.get(), gamma.get(), withZeros.get()})));
    // A stored -0 where X has +0 is another value: the cross kernel is computed.
    std::vector<double> negativeZero = X;
    const std::size_t at = static_cast<std::size_t>(std::find(X.begin(), X.end(), 0.0) - X.begin());
    // -0.0 == 0.0 is true, so comparing values with == would take the two sets for the same one;
    // the comparison has to look at the bits.
    negativeZero[at] = -0.0;
    host::Array other = sparseOf(negativeZero, d, n);
    const std::vector<double> cross = callKernel({plain.get(), gamma.get(), other.get()});
    EXPECT_TRUE(sameBits(referenceCrossKernel(X, negativeZero, d, n, n, 0.5), cross));
    EXPECT_TRUE(std::isnan(cross[0]));
}

// Sparse samples of 2^31 - 1 rows that store few values cost what they store: the
// kernel, the distances and gamma have the bits of the same call on the full matrices
// of the rows they store (spread evenly, so in the same order), NaN, infinities,
// negative and subnormal values and explicit zeros included, on both of the distance
// code's paths, and the scratch held is that of the few values. Without a stored value
// or without columns such inputs are read like any matrix of zeros.
TEST(HistKernel, SparseInputOfManyRowsCostsWhatItStores) {
    const int d = 50, n = 21, m = 6;
    const std::size_t rows = INT_MAX;
    const std::vector<double> X = fewValues(d, n, 0.15, true, 90), Y = fewValues(d, m, 0.15, true, 91);
    const std::vector<double> H = fewValues(d, n, 0.15, false, 92);
    host::Array tallX = sparseOf(X, d, n, 5, rows), fullX = host::doubles(d, n, X);
    host::Array tallXWithoutZeros = sparseOf(X, d, n, 0, rows);
    host::Array tallY = sparseOf(Y, d, m, 0, rows), fullY = host::doubles(d, m, Y);
    host::Array tallH = sparseOf(H, d, n, 5, rows), fullH = host::doubles(d, n, H);
    host::Array none3 = host::createSparse(rows, 3, 0), zeros3 = host::doubles(4, 3);
    host::Array none2 = host::createSparse(rows, 2, 0), zeros2 = host::doubles(4, 2);
    host::Array none0 = host::createSparse(rows, 0, 0), zeros0 = host::doubles(4, 0);
    host::Array gamma = host::scalar(0.7);
    const struct {
        const char* module;
        std::vector<const mxArray*> tall, small;
    } cases[] = {
        {"hist_kernel", {tallX.get(), gamma.get()}, {fullX.get(), gamma.get()}},
        {"hist_kernel", {tallX.get(), gamma.get(), tallY.get()}, {fullX.get(), gamma.get(), fullY.get()}},
        {"hist_kernel", {tallX.get(), gamma.get(), tallXWithoutZeros.get()}, {fullX.get(), gamma.get()}},
        {"hist_distance", {tallX.get()}, {fullX.get()}},
        {"hist_distance", {tallY.get(), tallX.get()}, {fullY.get(), fullX.get()}},
        {"hist_gamma", {tallH.get()}, {fullH.get()}},
        {"hist_kernel", {none3.get(), gamma.get()}, {zeros3.get(), gamma.get()}},
        {"hist_kernel", {none3.get(), gamma.get(), none2.get()}, {zeros3.get(), gamma.get(), zeros2.get()}},
        {"hist_distance", {none0.get()}, {zeros0.get()}},
        {"hist_distance", {none2.get(), none0.get()}, {zeros2.get(), zeros0.get()}},
        {"hist_gamma", {none3.get()}, {zeros3.get()}},
    };
    EXPECT_TRUE(sameBits(referenceKernelMatrix(X, d, n, 0.7), callKernel({fullX.get(), gamma.get()})));
    for (const char* chosen : chiSquarePaths) {
        const ChiSquarePath forcedPath(chosen);
        for (const auto& c : cases) {
            SCOPED_TRACE(testing::Message()
                         << c.module << " " << c.tall.size() << " inputs, path " << chosen);
            const host::Module& module = loadModule(c.module);
            const host::Result small = module.call(1, c.small);
            const host::Result tall = module.call(1, c.tall);
            EXPECT_EQ(host::dims(small.outputs[0].get()), host::dims(tall.outputs[0].get()));
            EXPECT_TRUE(sameBits(host::values(small.outputs[0].get()), host::values(tall.outputs[0].get())));
            // A few fixed tiles; anything kept per row would be gigabytes.
            EXPECT_LT(tall.peakScratchBytes, std::size_t(16) << 20);
        }
    }
}

TEST(HistKernel, UsesTheFirstGammaAndIgnoresExtraInputsAndSlots) {
    const std::vector<double> X = randomFeatures(3, 4, 11);
    const std::vector<double> Y = randomFeatures(3, 2, 12);
    // Only the first element, 0.7, may count; the other three would give clearly different
    // kernels.
    host::Array gammas = host::doubles(2, 2, {0.7, 5.0, 6.0, 7.0});
    host::Array features = host::doubles(3, 4, X);
    host::Array others = host::doubles(3, 2, Y);
    // A char array is rejected as X or Y, so a successful call shows that the fourth input is
    // ignored.
    host::Array extra = host::create(mxCHAR_CLASS, {1, 3});
    // Zero requested outputs still produce one, as MATLAB expects for ans. ASSERT guards the
    // outputs[0] access that follows.
    host::Result withExtra = histKernel().call(0, {features.get(), gammas.get(), others.get(), extra.get()});
    ASSERT_EQ(1u, withExtra.outputs.size());
    EXPECT_TRUE(sameBits(crossKernelOf(X, Y, 3, 4, 2, 0.7), host::values(withExtra.outputs[0].get())));
    // Inputs are left as they were.
    EXPECT_TRUE(sameBits(X, host::values(features.get())));
    EXPECT_TRUE(sameBits(Y, host::values(others.get())));
}

TEST(HistKernel, ScratchIsFreedWhenTheHostAbandonsTheCall) {
    // The result and every scratch block (tiles, bitmaps, the columns of a sparse side
    // read full): memory runs out at each in turn, on both paths, until the call succeeds.
    const std::vector<double> values = fewValues(40, 20, 0.1, false, 8);
    host::Array X = host::doubles(40, 20, values), sparseX = sparseOf(values, 40, 20);
    host::Array Y = host::doubles(40, 5, randomFeatures(40, 5, 9));
    host::Array gamma = host::scalar(1.0);
    for (const char* chosen : {"sparse", "dense"}) {
        const ChiSquarePath forcedPath(chosen);
        for (const auto& inputs : {std::vector<const mxArray*>{X.get(), gamma.get()},
                                   std::vector<const mxArray*>{sparseX.get(), gamma.get(), Y.get()},
                                   std::vector<const mxArray*>{X.get(), gamma.get(), sparseX.get()}}) {
            // Counted after the inputs exist, so they belong to the baseline and any later excess
            // was left behind by a call.
            const std::size_t blocks = host::liveBlocks();
            std::size_t granted = 0;
            // granted is the number of allocations allowed before the host reports failure. It
            // grows by one after each failed call, so the failure moves through the allocations in
            // order until a call completes and breaks out.
            for (;; ++granted) {
                host::runOutOfMemoryAfter(granted);
                try {
                    // The returned result is a temporary destroyed within this statement, so its
                    // blocks are gone before the count after the loop. Zero reclaimed blocks means
                    // the module freed its scratch itself on success, leaving none for the host.
                    EXPECT_EQ(0u, histKernel().call(1, inputs).reclaimedBlocks) << chosen;
                    break;
                } catch (const host::Error& error) {
                    EXPECT_STREQ("Out of memory.", error.what()) << granted;
                }
                // Reached only after a failed call, since success breaks out: whatever was
                // allocated before the failure must be released by now.
                EXPECT_EQ(blocks, host::liveBlocks()) << granted;
            }
            // Calls with 0 and 1 allocations granted have to fail, which shows that scratch was in
            // use besides the result. Otherwise the loop could pass without testing any cleanup of
            // scratch.
            EXPECT_GE(granted, 2u) << chosen;
            EXPECT_EQ(blocks, host::liveBlocks());
        }
    }
}

TEST(HistKernel, RejectsWhatItCannotRead) {
    host::Array X = host::doubles(2, 3, {1, 2, 3, 4, 5, 6});
    host::Array gamma = host::scalar(1.0);
    host::Array singleX = host::singles(2, 3);
    host::Array intX = host::create(mxINT32_CLASS, {2, 3});
    host::Array complexX = host::create(mxDOUBLE_CLASS, {2, 3}, true);
    host::Array emptyGamma = host::doubles(0, 1);
    host::Array sparseGamma = host::createSparse(1, 1, 1);
    host::Array complexGamma = host::create(mxDOUBLE_CLASS, {1, 1}, true);
    host::Array singleGamma = host::singles(1, 1, {1.0f});
    // 46341 is the first count whose square, 2147488281, exceeds the signed 32-bit maximum of
    // 2147483647; 46340 squared is 2147395600. With 0 rows there are no elements, so only the
    // column limit applies.
    host::Array tooManySamples = host::createUnbacked(mxDOUBLE_CLASS, {0, 46341});
    // Cut to 32 bits, this count would read as 3 and pass. The expected message quotes 4294967299,
    // so the full size has to reach the check.
    host::Array hugeColumns = unbackedPast32Bits(mxDOUBLE_CLASS, {0, (std::uint64_t(1) << 32) + 3});
    // 65536 * 32768 is 2147483648, one more than the largest supported element count, while its
    // column count stays below 46340.
    host::Array tooManyPositions = host::createUnbacked(mxDOUBLE_CLASS, {65536, 32768});
    host::Array tooManyRows = unbackedPast32Bits(mxDOUBLE_CLASS, {(std::uint64_t(1) << 32) + 3, 1});
    // Accepted with gamma alone, where it gives an empty result, but rejected once a Y is passed.
    host::Array tooManyRowsNoSamples = unbackedPast32Bits(mxDOUBLE_CLASS, {std::uint64_t(1) << 32, 0});
    host::Array wrongRows = host::doubles(3, 3);
    // Has 2 rows like X, so the row comparison passes and the element count is what gets rejected.
    host::Array tooManyPositionsY = host::createUnbacked(mxDOUBLE_CLASS, {2, 1u << 30});
    host::Array charY = host::create(mxCHAR_CLASS, {2, 3});

    const std::string few = "hist_kernel needs at least 2 inputs: X and gamma.\n";
    const std::string notDouble = " should be a real dense double array.\n";
    const std::string notSamples = " should be a real double array, full or sparse.\n";
    host::Array complexSparse = host::createSparse(2, 3, 2, mxDOUBLE_CLASS, true);
    host::Array logicalSparse = host::createSparse(2, 3, 2, mxLOGICAL_CLASS);
    const std::string broken =
        " is a sparse matrix whose row indices or column starts are out of order or range.\n";
    // Six ways to break a sparse matrix, one per array: rows 2 then 1 in a column, row 1 twice,
    // row 2 in a matrix of 2 rows, starts that fall from 2 to 1, a last start of 9 with one stored
    // value, and a first start of 1 instead of 0.
    host::Array unsortedRows = host::sparseColumns(4, 2, {0, 2, 3}, {2, 1, 0}, {1, 2, 3});
    host::Array repeatedRow = host::sparseColumns(4, 2, {0, 2, 3}, {1, 1, 0}, {1, 2, 3});
    host::Array rowPastEnd = host::sparseColumns(2, 2, {0, 1, 2}, {0, 2}, {1, 2});
    host::Array fallingStarts = host::sparseColumns(2, 2, {0, 2, 1}, {0, 1}, {1, 2});
    host::Array startsPastRoom = host::sparseColumns(2, 2, {0, 1, 9}, {0}, {1});
    host::Array nonZeroFirst = host::sparseColumns(2, 2, {1, 1, 2}, {0, 1}, {1, 2});
    // Where an entry has two faults, the expected message fixes the order of the checks: a
    // single-precision gamma is reported before Y's wrong row count.
    const struct {
        int nlhs;
        std::vector<const mxArray*> inputs;
        const char* reason;
        std::string message;
    } cases[] = {
        {1, {}, "nargin", few},
        {1, {X.get()}, "nargin", few},
        {2, {X.get(), gamma.get()}, "nargout", "hist_kernel returns one output.\n"},
        {1, {singleX.get(), gamma.get()}, "class", "X" + notSamples},
        {1, {intX.get(), gamma.get()}, "class", "X" + notSamples},
        {1, {complexX.get(), gamma.get()}, "class", "X" + notSamples},
        {1, {complexSparse.get(), gamma.get()}, "class", "X" + notSamples},
        {1, {logicalSparse.get(), gamma.get()}, "class", "X" + notSamples},
        {1, {unsortedRows.get(), gamma.get()}, "value", "X" + broken},
        {1, {repeatedRow.get(), gamma.get()}, "value", "X" + broken},
        {1, {rowPastEnd.get(), gamma.get()}, "value", "X" + broken},
        {1, {fallingStarts.get(), gamma.get()}, "value", "X" + broken},
        {1, {startsPastRoom.get(), gamma.get()}, "value", "X" + broken},
        {1, {nonZeroFirst.get(), gamma.get()}, "value", "X" + broken},
        {1, {X.get(), gamma.get(), rowPastEnd.get()}, "value", "Y" + broken},
        {1, {X.get(), emptyGamma.get()}, "value", "gamma should not be empty.\n"},
        {1, {X.get(), sparseGamma.get()}, "class", "gamma" + notDouble},
        {1, {X.get(), complexGamma.get()}, "class", "gamma" + notDouble},
        {1, {X.get(), singleGamma.get()}, "class", "gamma" + notDouble},
        {1,
         {tooManySamples.get(), gamma.get()},
         "size",
         "X has 46341 columns; at most 46340 are supported.\n"},
        {1,
         {hugeColumns.get(), gamma.get()},
         "size",
         "X has 4294967299 columns; at most 46340 are supported.\n"},
        {1,
         {tooManyPositions.get(), gamma.get()},
         "size",
         "X has 65536 rows and 32768 columns, 2147483648 elements; at most 2147483647 are supported.\n"},
        {1,
         {tooManyRows.get(), gamma.get()},
         "size",
         "X has 4294967299 rows; at most 2147483647 are supported.\n"},
        {1, {X.get(), gamma.get(), singleX.get()}, "class", "Y" + notSamples},
        {1, {X.get(), gamma.get(), intX.get()}, "class", "Y" + notSamples},
        {1, {X.get(), gamma.get(), complexX.get()}, "class", "Y" + notSamples},
        {1, {X.get(), gamma.get(), complexSparse.get()}, "class", "Y" + notSamples},
        {1, {X.get(), gamma.get(), charY.get()}, "class", "Y" + notSamples},
        {1, {X.get(), gamma.get(), wrongRows.get()}, "size", "Y should have 2 rows, as many as X.\n"},
        {1,
         {X.get(), gamma.get(), tooManyPositionsY.get()},
         "size",
         "Y has 2 rows and 1073741824 columns, 2147483648 elements; at most 2147483647 are supported.\n"},
        {1, {X.get(), singleGamma.get(), wrongRows.get()}, "class", "gamma" + notDouble},
        // Against Y, X's rows count even without samples.
        {1,
         {tooManyRowsNoSamples.get(), gamma.get(), X.get()},
         "size",
         "X has 4294967296 rows; at most 2147483647 are supported.\n"},
        {2, {X.get(), gamma.get(), X.get()}, "nargout", "hist_kernel returns one output.\n"},
    };
    for (const auto& c : cases) {
        // Entries that need sizes beyond 32 bits are skipped where the host cannot represent them.
        if (onlyFor64BitSizes(c.inputs)) continue;
        EXPECT_EQ(rejection("hist_kernel", c.reason, c.message),
                  callRejection(histKernel(), c.nlhs, c.inputs));
    }
}

// Without samples the result is 0 x 0 however many features X has: they are never read.
TEST(HistKernel, NoSamplesGiveAnEmptyResultWhateverTheFeatureCount) {
    host::Array gamma = host::scalar(1.0);
    // The last count is beyond the row limit of 2147483647 and would read as 3 in 32 bits. With no
    // samples and no Y it must still be accepted.
    for (const std::uint64_t rows : {std::uint64_t(0), std::uint64_t(5), (std::uint64_t(1) << 32) + 3}) {
        if (rows > SIZE_MAX) continue;  // a 32-bit host has no such array
        host::Array X = host::createUnbacked(mxDOUBLE_CLASS, {static_cast<std::size_t>(rows), 0});
        const host::Result result = histKernel().call(0, {X.get(), gamma.get()});
        EXPECT_EQ((std::vector<std::size_t>{0, 0}), host::dims(result.outputs[0].get())) << rows << " rows";
    }
}

}  // namespace
