#include "chiSquareReference.h"
#include "moduleTest.h"

#include <cmath>
#include <limits>

namespace {

const double inf = std::numeric_limits<double>::infinity();

const host::Module& histKernel() { return loadModule("hist_kernel"); }

std::vector<double> kernelOf(const std::vector<double>& X, int d, int n, const mxArray* gamma) {
    host::Array features = host::doubles(d, n, X);
    host::Result result = histKernel().call(1, {features.get(), gamma});
    EXPECT_EQ((std::vector<std::size_t>{std::size_t(n), std::size_t(n)}), host::dims(result.outputs[0].get()));
    EXPECT_TRUE(result.printed.empty());
    return host::values(result.outputs[0].get());
}

std::vector<double> kernelOf(const std::vector<double>& X, int d, int n, double gamma) {
    host::Array g = host::scalar(gamma);
    return kernelOf(X, d, n, g.get());
}

TEST(HistKernel, ExportsTheVersionText) { EXPECT_STREQ("MATLAB R14 native", histKernel().version()); }

TEST(HistKernel, SmallSizes) {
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
    EXPECT_EQ(std::exp(-0.5 * 4.0), K[1 + 0 * 4]);
    EXPECT_EQ(std::exp((-0.5) * (1.0 / -3.0)), K[2 + 1 * 4]);
    EXPECT_GT(K[2 + 1 * 4], 1.0);
    EXPECT_EQ(1.0, K[3 + 0 * 4]);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(1.0, K[i + i * 4]);
}

TEST(HistKernel, GammaValues) {
    // Samples 0 and 1 identical (distance 0), sample 2 at a positive distance.
    const std::vector<double> X{1, 2, 1, 2, 3, 1};
    struct Case {
        double gamma;
        double atZero;      // entry for the pair at distance 0
        bool aboveOne;      // entry for a pair at positive distance exceeds 1
        double atPositive;  // or equals this (NaN: not checked)
    };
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
        for (int i = 0; i < 3; ++i) EXPECT_EQ(1.0, K[i + i * 3]);
    }
}

TEST(HistKernel, NaNFeatureSpoilsItsRowAndColumnOnly) {
    std::vector<double> X = randomFeatures(4, 5, 7);
    X[2 + 3 * 4] = std::nan("");
    const std::vector<double> K = kernelOf(X, 4, 5, 1.0);
    for (int i = 0; i < 5; ++i) {
        for (int j = 0; j < 5; ++j) {
            const bool touchesSample3 = (i == 3 || j == 3) && i != j;
            EXPECT_EQ(touchesSample3, std::isnan(K[i + j * 5])) << i << "," << j;
        }
    }
    EXPECT_EQ(1.0, K[3 + 3 * 5]);
}

TEST(HistKernel, MatchesThePlainLoopBitForBit) {
    const struct {
        int d, n;
        double gamma;
    } shapes[] = {{1, 7, 0.3}, {5, 13, 1.0}, {31, 40, 0.05}, {64, 37, 2.0}, {257, 9, 0.01}};
    unsigned seed = 1;
    for (const auto& shape : shapes) {
        SCOPED_TRACE(testing::Message() << shape.d << "x" << shape.n);
        const std::vector<double> X = randomFeatures(shape.d, shape.n, seed++);
        const std::vector<double> K = kernelOf(X, shape.d, shape.n, shape.gamma);
        std::vector<double> expected(K.size());
        for (int i = 0; i < shape.n; ++i) {
            expected[i + i * shape.n] = 1.0;
            for (int j = i + 1; j < shape.n; ++j)
                expected[j + i * shape.n] = expected[i + j * shape.n] =
                    referenceKernel(X, shape.d, i, j, shape.gamma);
        }
        EXPECT_TRUE(sameBits(expected, K));
        for (int i = 0; i < shape.n; ++i)
            for (int j = 0; j < shape.n; ++j) ASSERT_EQ(bitsOf(K[i + j * shape.n]), bitsOf(K[j + i * shape.n]));
    }
}

// Signed zeros, opposite values, infinities, NaN and extremes, over enough samples
// that whole blocks of pairs are computed together as well as one at a time.
TEST(HistKernel, SpecialValuesMatchThePlainLoopBitForBit) {
    const double pool[] = {0.0, -0.0, 1.0, -1.0, 2.0, -2.0, 0.5, inf, -inf, std::nan(""), 1e-300, 1e300, 3.0};
    const int d = 5, n = 29;
    std::mt19937 generator(3);
    std::vector<double> X(d * n);
    for (double& x : X) x = pool[generator() % (sizeof pool / sizeof pool[0])];
    const std::vector<double> K = kernelOf(X, d, n, 0.25);
    std::vector<double> expected(K.size());
    for (int i = 0; i < n; ++i) {
        expected[i + i * n] = 1.0;
        for (int j = i + 1; j < n; ++j)
            expected[j + i * n] = expected[i + j * n] = referenceKernel(X, d, i, j, 0.25);
    }
    EXPECT_TRUE(sameBits(expected, K));
}

TEST(HistKernel, UsesTheFirstGammaAndIgnoresExtraInputsAndSlots) {
    const std::vector<double> X = randomFeatures(3, 4, 11);
    host::Array gammas = host::doubles(2, 2, {0.7, 5.0, 6.0, 7.0});
    host::Array features = host::doubles(3, 4, X);
    host::Array extra = host::create(mxCHAR_CLASS, {1, 3});
    host::Result withExtra = histKernel().call(0, {features.get(), gammas.get(), extra.get()});
    ASSERT_EQ(1u, withExtra.outputs.size());
    EXPECT_TRUE(sameBits(kernelOf(X, 3, 4, 0.7), host::values(withExtra.outputs[0].get())));
    // Features are left as they were.
    EXPECT_TRUE(sameBits(X, host::values(features.get())));
}

TEST(HistKernel, RejectsWhatItCannotRead) {
    host::Array X = host::doubles(2, 3, {1, 2, 3, 4, 5, 6});
    host::Array gamma = host::scalar(1.0);
    host::Array singleX = host::singles(2, 3);
    host::Array intX = host::create(mxINT32_CLASS, {2, 3});
    host::Array complexX = host::create(mxDOUBLE_CLASS, {2, 3}, true);
    host::Array sparseX = host::createSparse(2, 3, 2);
    host::Array emptyGamma = host::doubles(0, 1);
    host::Array sparseGamma = host::createSparse(1, 1, 1);
    host::Array complexGamma = host::create(mxDOUBLE_CLASS, {1, 1}, true);
    host::Array singleGamma = host::singles(1, 1, {1.0f});
    host::Array tooManySamples = host::createUnbacked(mxDOUBLE_CLASS, {0, 46341});
    host::Array tooManyPositions = host::createUnbacked(mxDOUBLE_CLASS, {65536, 32768});
    host::Array tooManyRows = unbackedPast32Bits(mxDOUBLE_CLASS, {std::uint64_t(1) << 32, 0});

    const struct {
        std::vector<const mxArray*> inputs;
        const char* message;
    } cases[] = {
        {{}, "at least 2 input arguments required.\n"},
        {{X.get()}, "at least 2 input arguments required.\n"},
        {{singleX.get(), gamma.get()}, "argument number 1 should be a real dense double array.\n"},
        {{intX.get(), gamma.get()}, "argument number 1 should be a real dense double array.\n"},
        {{complexX.get(), gamma.get()}, "argument number 1 should be a real dense double array.\n"},
        {{sparseX.get(), gamma.get()}, "argument number 1 should be a real dense double array.\n"},
        {{X.get(), emptyGamma.get()}, "argument number 2 should not be empty.\n"},
        {{X.get(), sparseGamma.get()}, "argument number 2 should be a real dense double array.\n"},
        {{X.get(), complexGamma.get()}, "argument number 2 should be a real dense double array.\n"},
        {{X.get(), singleGamma.get()}, "argument number 2 should be a real dense double array.\n"},
        {{tooManySamples.get(), gamma.get()},
         "argument number 1 has too many columns: at most 46340 samples are supported.\n"},
        {{tooManyPositions.get(), gamma.get()},
         "argument number 1 is too large: its element positions must fit in 32 bits.\n"},
        {{tooManyRows.get(), gamma.get()},
         "argument number 1 is too large: its element positions must fit in 32 bits.\n"},
    };
    for (const auto& c : cases) {
        if (onlyFor64BitSizes(c.inputs)) continue;
        EXPECT_EQ(c.message, callError(histKernel(), 1, c.inputs));
    }
}

}  // namespace
