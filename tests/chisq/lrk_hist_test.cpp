// lrk_hist and lrk_hist_pair share one factorisation loop; most cases run on both.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <numeric>

#include "chiSquareReference.h"
#include "moduleTest.h"
#include "sparseInputs.h"

namespace {

const double inf = std::numeric_limits<double>::infinity();
const double nan = std::numeric_limits<double>::quiet_NaN();

// split < 0 stands for lrk_hist, which has no split index.
struct Call {
    // Column-major: feature f of sample i is X[f + i * d], so a sample is one contiguous column of
    // length d.
    std::vector<double> X;
    int d, n;
    // The rank is a double because the cases also pass values such as 6.7, 2.9 and -0.5, which the
    // module is expected to truncate toward zero.
    double gamma, eta, rank;
    double split = -1;
    int sparse = -1;  // >= 0: X goes in sparse, with every sparse-th +0 stored (0: none)
};

// The four outputs of a call, in the order the module returns them. Row i of G belongs to sample
// order[i] - 1, not to sample i, so a comparison with a kernel matrix has to go through order
// first.
struct Factor {
    std::vector<std::size_t> dims;  // of G
    std::vector<double> G;
    std::vector<double> order;  // 1-based
    // Counts the steps taken, which can differ from the columns of G: with r = 5 and three
    // samples, G has 5 columns and rank is 3.
    double rank;
    double ratio;
};

// The marker for "no split" has to be negative because 0 is a valid split, one that leaves the
// first block empty.
const host::Module& moduleFor(const Call& call) {
    return loadModule(call.split < 0 ? "lrk_hist" : "lrk_hist_pair");
}

// Runs the module with four outputs and makes the checks that hold for any successful call:
// nothing printed, no scratch left behind, and a pivot order that is a 1 x n row. Tests that need
// fewer outputs, other inputs or a rejection call the module directly instead.
Factor factorOf(const Call& call) {
    host::Array X = call.sparse >= 0 ? sparseOf(call.X, call.d, call.n, call.sparse)
                                     : host::doubles(call.d, call.n, call.X);
    host::Array gamma = host::scalar(call.gamma), eta = host::scalar(call.eta),
                rank = host::scalar(call.rank);
    host::Array split = host::scalar(call.split);
    std::vector<const mxArray*> inputs{X.get(), gamma.get(), eta.get(), rank.get()};
    // The split is the fifth input and goes in for the pair alone; for lrk_hist that place is an
    // optional one, used for the pivot rule.
    if (call.split >= 0) inputs.push_back(split.get());
    host::Result result = moduleFor(call).call(4, inputs);
    EXPECT_TRUE(result.printed.empty());
    EXPECT_EQ(0u, result.reclaimedBlocks) << "the module left its scratch for the host to free";
    EXPECT_EQ((std::vector<std::size_t>{1, std::size_t(call.n)}), host::dims(result.outputs[1].get()));
    // Compared for full input alone, since call.X holds the full d x n values. The comparison is
    // by bits, so a changed NaN or a changed sign of zero would show as well.
    if (call.sparse < 0) {
        EXPECT_TRUE(sameBits(call.X, host::values(X.get()))) << "the features were changed";
    }
    return {host::dims(result.outputs[0].get()), host::values(result.outputs[0].get()),
            host::values(result.outputs[1].get()), host::values(result.outputs[2].get())[0],
            host::values(result.outputs[3].get())[0]};
}

// Puts the plain loop's result into the same struct as factorOf, so that both go through
// expectSameFactor. The leading :: in the body is needed: this function hides the global one of
// the same name.
Factor referenceFactor(const Call& call) {
    const ReferenceFactor f =
        ::referenceFactor(call.X, call.d, call.n, call.gamma, call.eta, call.rank, call.split);
    return {{std::size_t(call.n), std::size_t(f.columns)}, f.G, f.order, f.rank, f.ratio};
}

// G and the ratio are compared by bits because cases with a negative tolerance can fill them with
// NaN, which is unequal to itself under ==. The pivot order and the rank are whole numbers, so
// plain equality is enough for them.
void expectSameFactor(const Factor& expected, const Factor& actual) {
    EXPECT_EQ(expected.dims, actual.dims);
    EXPECT_TRUE(sameBits(expected.G, actual.G));
    EXPECT_EQ(expected.order, actual.order);
    EXPECT_EQ(expected.rank, actual.rank);
    EXPECT_TRUE(sameBits(std::vector<double>{expected.ratio}, std::vector<double>{actual.ratio}));
}

// The order reported when no two positions were exchanged, for example 1, 2, 3 for n = 3; n = 0
// gives an empty vector.
std::vector<double> pivotsOneToN(int n) {
    std::vector<double> order(n);
    std::iota(order.begin(), order.end(), 1.0);
    return order;
}

// Copies rows [first, end) of a d x n matrix.
std::vector<double> rowsOf(const std::vector<double>& X, int d, int n, int first, int end) {
    // Samples form the outer loop, so the result is again column-major, with end - first rows.
    // When first equals end the block is empty but still stands for n samples, which is why
    // callers pass n along separately.
    std::vector<double> block;
    for (int i = 0; i < n; ++i)
        for (int f = first; f < end; ++f) block.push_back(X[f + i * d]);
    return block;
}

std::vector<double> histKernelOf(const std::vector<double>& X, int d, int n, double gamma) {
    host::Array features = host::doubles(d, n, X), g = host::scalar(gamma);
    return host::values(loadModule("hist_kernel").call(1, {features.get(), g.get()}).outputs[0].get());
}

// The kernel matrix each module factorises, from hist_kernel (per block for the pair).
std::vector<double> kernelMatrixOf(const Call& call) {
    // Without a split the kernel covers all rows. With one, rows [0, s) and [s, d) get a kernel
    // each and the result is their mean, so entries of 0.4 and 0.8 give 0.6. The comparison in
    // FirstColumnHoldsHistKernelsEntries is by bits, so the sum has to be formed before the
    // halving, as here.
    if (call.split < 0) return histKernelOf(call.X, call.d, call.n, call.gamma);
    const int s = static_cast<int>(call.split);
    const std::vector<double> first =
        histKernelOf(rowsOf(call.X, call.d, call.n, 0, s), s, call.n, call.gamma);
    const std::vector<double> second =
        histKernelOf(rowsOf(call.X, call.d, call.n, s, call.d), call.d - s, call.n, call.gamma);
    std::vector<double> K(first.size());
    for (std::size_t e = 0; e < K.size(); ++e) K[e] = (second[e] + first[e]) * 0.5;
    return K;
}

// Normalised histograms: a positive semi-definite kernel, as in real use.
std::vector<double> histograms(int d, int n, unsigned seed) {
    // Needs at least one nonzero value in every column: a column of zeros would be divided by a
    // total of 0 and turn into NaN.
    std::vector<double> X = randomFeatures(d, n, seed);
    for (int i = 0; i < n; ++i) {
        double total = 0.0;
        // The inner assignment stores the absolute value back while adding it up, so the division
        // below works on values that are already non-negative and the column then sums to 1 up to
        // rounding.
        for (int f = 0; f < d; ++f) total += X[f + i * d] = std::fabs(X[f + i * d]);
        for (int f = 0; f < d; ++f) X[f + i * d] /= total;
    }
    return X;
}

TEST(LowRankFactor, ExportTheVersionText) {
    EXPECT_STREQ("MATLAB R14 native", loadModule("lrk_hist").version());
    EXPECT_STREQ("MATLAB R14 native", loadModule("lrk_hist_pair").version());
}

// Random data, with repeated columns for exact ties, negative features and negative
// gamma for indefinite kernels, negative tolerances that run past zero and negative
// residuals; sample counts that leave partial groups of rows (one or two groups kept
// apart from the output, wherever its memory starts), enough samples for several
// blocks of rows, and ranks that span several panels of columns. Every vector path is
// compared.
TEST(LowRankFactor, MatchesThePlainLoopBitForBit) {
    struct Shape {
        bool signedData;  // features of either sign, else histograms
        int d, n;
        double gamma, eta, rank, split;
    };
    // Most shapes come in two rows, one per module. The splits include both ends, 0 and d (16 of
    // 16), where one block is empty. Rank 40 with 19 samples asks for more columns than there can
    // be steps, and 6.7 is a rank that has to be truncated.
    const Shape shapes[] = {
        {false, 7, 30, 0.8, 1e-9, 30, -1},    {false, 7, 30, 0.8, 1e-9, 30, 3},
        {false, 16, 41, 2.0, 0.5, 12, -1},    {false, 16, 41, 2.0, 0.5, 12, 16},
        {true, 2, 23, -0.7, -inf, 23, -1},    {true, 2, 23, -0.7, -inf, 23, 1},
        {true, 3, 19, 0.3, -inf, 40, -1},     {true, 3, 19, 0.3, -inf, 40, 0},
        {false, 33, 64, 1.5, 1e-3, 64, -1},   {false, 33, 64, 1.5, 1e-3, 64, 20},
        {true, 1, 9, 5.0, 0.0, 9, -1},        {false, 3, 17, 1.0, 1e-12, 6.7, 1},
        {false, 4, 50, -2.0, -1e300, 50, -1}, {false, 4, 50, -2.0, -1e300, 50, 2},
        {false, 3, 12, 9.0, -1e300, 12, -1},  {false, 3, 12, 9.0, -1e300, 12, 1},
        {false, 9, 1100, 4.0, 1e-9, 40, -1},  {true, 9, 1100, 0.5, -inf, 40, 4},
        {false, 5, 65, 1.0, -inf, 65, -1},    {false, 9, 1090, 1.0, -inf, 70, 3},
    };
    // The seed goes up by one per shape, so runs are repeatable and the two rows of a pair work on
    // different data. A shape inserted in the middle changes the data of those after it.
    unsigned seed = 100;
    for (const Shape& shape : shapes) {
        const std::vector<double> X =
            shape.signedData ? randomFeatures(shape.d, shape.n, seed) : histograms(shape.d, shape.n, seed);
        ++seed;
        // The repeats are written to call.X, which the reference and the module both read. Column
        // 3 becomes a copy of column 1, column 8 of column 6, and so on. Targets are 3 modulo 5
        // and sources 1 modulo 5, so no source has been overwritten before it is copied.
        Call call{X, shape.d, shape.n, shape.gamma, shape.eta, shape.rank, shape.split};
        // Repeat a few columns so that residuals tie exactly.
        for (int i = 3; i < shape.n; i += 5)
            std::copy_n(call.X.begin() + (i - 2) * shape.d, shape.d, call.X.begin() + i * shape.d);
        SCOPED_TRACE(testing::Message()
                     << shape.d << "x" << shape.n << " eta " << shape.eta << " split " << shape.split);
        // Computed once per shape, before any path is forced, so the paths are all held to the
        // same bits.
        const Factor expected = referenceFactor(call);
        for (const char* path : simdPaths) {
            SCOPED_TRACE(path);
            // A named object lives until the end of the loop body and so spans the call below; an
            // unnamed temporary would be destroyed before factorOf runs.
            const SimdPath forced(path);
            expectSameFactor(expected, factorOf(call));
        }
        // Keeps a shape from passing with too little work: with a rank of 0 or 1 no pivot would
        // have been chosen from updated residuals.
        EXPECT_GT(expected.rank, 1.0);
    }
}

// Sparse X, read in place or through the grouped copy, gives the bits of the plain loop
// over its full values, and so does full X with many zeros (compacted, then read the
// same way): histograms at a few densities, special values, empty columns
// and an all-zero matrix, explicit zeros, ranks over several panels of columns.
TEST(LowRankFactor, SparseInputGivesTheBitsOfTheFullMatrix) {
    struct Shape {
        int d, n;
        double density;
        bool special;
        double gamma, eta, rank, split;
    };
    const Shape shapes[] = {
        {200, 300, 0.03, false, 0.5, 1e-9, 70, -1}, {200, 300, 0.03, false, 0.5, 1e-9, 70, 90},
        {40, 90, 0.3, true, 0.8, -inf, 40, -1},     {40, 90, 0.3, true, 0.8, -inf, 40, 17},
        {30, 50, 0.0, false, 1.0, 1e-9, 5, -1},     {30, 50, 0.0, false, 1.0, -1.0, 5, 10},
        {500, 70, 0.01, false, 2.0, 0.0, 70, 250},
    };
    unsigned seed = 300;
    for (const Shape& shape : shapes) {
        SCOPED_TRACE(testing::Message()
                     << shape.d << "x" << shape.n << " at " << shape.density << " split " << shape.split);
        std::vector<double> X = fewValues(shape.d, shape.n, shape.density, shape.special, seed++);
        // Zeroes sample 3, so each shape needs at least four samples. In the shapes with density 0
        // the other columns are meant to be zero too.
        std::fill_n(X.begin() + 3 * shape.d, shape.d, 0.0);  // an empty column
        const Call full{X, shape.d, shape.n, shape.gamma, shape.eta, shape.rank, shape.split};
        const Factor expected = referenceFactor(full);
        for (const char* path : simdPaths) {
            const SimdPath forced(path);
            for (const char* chosen : chiSquarePaths) {
                SCOPED_TRACE(testing::Message() << path << " " << chosen);
                const ChiSquarePath forcedPath(chosen);
                // 5 passes X as a sparse array that also stores every fifth zero explicitly, and
                // -1 passes the same values as a full array. Both are held to the factor of the
                // full matrix, for each vector path combined with each way of reading X.
                for (const int sparse : {5, -1}) {
                    Call call = full;
                    call.sparse = sparse;
                    expectSameFactor(expected, factorOf(call));
                }
            }
        }
    }
}

// The first column of a pivoted Cholesky factor is the pivot's kernel column divided by the square
// root of its diagonal element. That element is exp(0) = 1 here, so the division changes no bits
// and the entries can be compared with hist_kernel's exactly.
TEST(LowRankFactor, FirstColumnHoldsHistKernelsEntries) {
    const int d = 12, n = 27;
    for (double split : {-1.0, 0.0, 5.0, 12.0}) {
        SCOPED_TRACE(split);
        const Call call{randomFeatures(d, n, 5), d, n, 0.6, 1e-6, 4, split};
        const Factor factor = factorOf(call);
        const std::vector<double> K = kernelMatrixOf(call);
        ASSERT_GE(factor.rank, 1.0);
        // At the start every residual is 1, and the tie goes to the lowest position, so sample 1
        // is the first pivot. The loop below depends on this when it reads row 0 of K.
        ASSERT_EQ(1.0, factor.order[0]);
        for (int i = 0; i < n; ++i) {
            // The order is 1-based and K is indexed from 0. If order[i] is 4, G[i] has to equal
            // K[0 + 3 * n].
            const int sample = static_cast<int>(factor.order[i]) - 1;
            EXPECT_EQ(bitsOf(K[0 + sample * n]), bitsOf(factor.G[i])) << "position " << i;
        }
    }
}

TEST(LowRankFactor, ApproximatesTheKernelBetterAsTheRankGrows) {
    const int d = 10, n = 40;
    for (double split : {-1.0, 4.0}) {
        SCOPED_TRACE(split);
        // The rank of 0 is a placeholder that the loop replaces. With eta = 0 the tolerance should
        // not end the run while a positive residual remains, so the rank decides how good the
        // approximation is.
        Call call{histograms(d, n, 9), d, n, 3.0, 0.0, 0, split};
        const std::vector<double> K = kernelMatrixOf(call);
        double previous = inf;
        for (int rank : {1, 2, 4, 8, 16, n}) {
            call.rank = rank;
            const Factor factor = factorOf(call);
            double worst = 0.0;
            for (int i = 0; i < n; ++i) {
                for (int j = 0; j < n; ++j) {
                    double product = 0.0;
                    // Element (i, j) of G times its transpose, summed over the columns requested.
                    // It approximates the kernel of the samples at positions i and j, hence the
                    // mapping through order before K is read.
                    for (int c = 0; c < rank; ++c) product += factor.G[i + c * n] * factor.G[j + c * n];
                    const int a = static_cast<int>(factor.order[i]) - 1,
                              b = static_cast<int>(factor.order[j]) - 1;
                    worst = std::max(worst, std::fabs(K[a + b * n] - product));
                }
            }
            // For a positive semi-definite kernel the largest error lies on the diagonal of what
            // is left, and no step increases that diagonal. The worst error can therefore stay
            // level or fall as columns are added, which is why this test uses histograms and a
            // positive gamma.
            EXPECT_LE(worst, previous) << "rank " << rank;
            previous = worst;
            // After n steps no sample is left without a pivot, so the remaining residual is
            // exactly 0, while the rebuilt kernel still carries rounding and gets a small bound.
            if (rank == n) {
                EXPECT_LT(worst, 1e-12);
                EXPECT_EQ(n, factor.rank);
                EXPECT_EQ(0.0, factor.ratio);
            }
        }
        EXPECT_LT(previous, 1e-12);
    }
}

TEST(LowRankFactor, EdgeCases) {
    const std::vector<double> three = histograms(4, 3, 21), none, single{0.5, 0.25, 0.0, 1.0};
    for (double split : {-1.0, 2.0}) {
        SCOPED_TRACE(split);
        struct Case {
            const char* what;
            const std::vector<double>* X;
            int n;
            double eta, rank;
            std::size_t columns;
            double steps, ratio;  // ratio NaN: expected NaN; negative: strictly between 0 and 1
        };
        // The expected values fit a loop that goes on while the sum of the residuals exceeds eta,
        // with a ratio of that sum to n. Three samples start with a sum of 3, so 3 > 3 fails and
        // the ratio stays 3/3 = 1. A NaN tolerance fails the same comparison, and no samples give
        // 0/0.
        const Case cases[] = {
            {"eta = n takes no step", &three, 3, 3.0, 2, 2, 0, 1.0},
            {"r = 0 takes no step", &three, 3, 0.0, 0, 0, 0, 1.0},
            {"r = -0.5 is taken as 0", &three, 3, 0.0, -0.5, 0, 0, 1.0},
            {"a negative r gives no columns", &three, 3, -1.0, -3, 0, 0, 1.0},
            {"r = 2.9 is taken as 2", &three, 3, 0.0, 2.9, 2, 2, -1},
            {"r > n stops after n steps", &three, 3, 0.0, 5, 5, 3, 0.0},
            {"n = 0", &none, 0, 0.0, 3, 3, 0, nan},
            {"n = 1", &single, 1, 0.5, 1, 1, 1, 0.0},
            {"a NaN tolerance takes no step", &three, 3, nan, 2, 2, 0, 1.0},
        };
        for (const Case& c : cases) {
            SCOPED_TRACE(c.what);
            const Factor factor = factorOf({*c.X, 4, c.n, 1.0, c.eta, c.rank, split});
            // The column count follows the truncated request and not the steps taken: r = 5 with n
            // = 3 still gives a 3 x 5 factor, and a negative r gives 3 x 0.
            EXPECT_EQ((std::vector<std::size_t>{std::size_t(c.n), c.columns}), factor.dims);
            EXPECT_EQ(c.steps, factor.rank);
            // NaN has to be tested first: NaN >= 0 is false, so it would otherwise land in the
            // last branch, which expects a value between 0 and 1.
            if (std::isnan(c.ratio)) {
                EXPECT_TRUE(std::isnan(factor.ratio));
            } else if (c.ratio >= 0) {
                EXPECT_EQ(c.ratio, factor.ratio);
            } else {
                EXPECT_GT(factor.ratio, 0.0);
                EXPECT_LT(factor.ratio, 1.0);
            }
            if (c.steps == 0) {
                EXPECT_EQ(pivotsOneToN(c.n), factor.order);
                EXPECT_TRUE(std::all_of(factor.G.begin(), factor.G.end(), [](double v) { return v == 0.0; }));
            }
            // Lower trapezoidal; columns from the rank reached on are zero.
            for (int column = 0; column < static_cast<int>(factor.dims[1]); ++column) {
                for (int i = 0; i < c.n; ++i) {
                    // Position i below column was already the pivot of an earlier step, so its
                    // later entries are 0. For r = 5 and n = 3 the second condition covers columns
                    // 3 and 4, which no step reached.
                    if (i < column || column >= factor.rank) {
                        EXPECT_EQ(0.0, factor.G[i + column * c.n]) << i << "," << column;
                    }
                }
            }
            if (c.n == 1) {
                EXPECT_EQ(1.0, factor.G[0]);
            }
        }
    }
}

TEST(LowRankFactor, NoFeaturesMeansAKernelOfOnes) {
    // d = 0: every entry is 1; one step leaves every residual 0.
    for (double split : {-1.0, 0.0}) {
        // The first step subtracts 1 * 1 from each residual of 1, leaving a sum of 0. Since 0 > 0
        // is false, the loop stops after one step although three columns were asked for.
        const Factor factor = factorOf({{}, 0, 5, 1.5, 0.0, 3, split});
        EXPECT_EQ(1.0, factor.rank);
        EXPECT_EQ(0.0, factor.ratio);
        EXPECT_EQ(pivotsOneToN(5), factor.order);
        for (int i = 0; i < 5; ++i) EXPECT_EQ(1.0, factor.G[i]);
        // A negative tolerance goes on: no residual is positive, so the next position is
        // the pivot, its diagonal element is sqrt(0) and its column 0/0.
        const Factor onward = factorOf({{}, 0, 5, 1.5, -1.0, 3, split});
        // Two steps and not three: the 0/0 column makes the residuals NaN, and NaN > -1 is false,
        // so the loop ends there.
        EXPECT_EQ(2.0, onward.rank);
        EXPECT_TRUE(std::isnan(onward.ratio));
        EXPECT_EQ(pivotsOneToN(5), onward.order);
        // Row 1 of the second column, G being 5 rows high. This is the pivot's own element, the
        // square root of 0, while the rows below it are NaN.
        EXPECT_EQ(0.0, onward.G[1 + 5]);
        for (int i = 2; i < 5; ++i) EXPECT_TRUE(std::isnan(onward.G[i + 5]));
    }
}

TEST(LowRankFactor, TiesGoToTheLowestPositionAfterExchanges) {
    // Sample 3 is farthest from sample 0 and is taken second, exchanging positions 1 and
    // 3. Samples 1 and 2 are equal, so their residuals tie: position 2 (sample 2) wins
    // over position 3 (sample 1) although its sample number is higher.
    const std::vector<double> X{1, 0, 0.6, 0.4, 0.6, 0.4, 0, 1};
    for (double split : {-1.0, 1.0}) {
        SCOPED_TRACE(split);
        const Factor factor = factorOf({X, 2, 4, 1.0, 0.0, 3, split});
        // Positions start as 1, 2, 3, 4. The second step exchanges the second and fourth, giving
        // 1, 4, 3, 2, and the tie in the third step leaves that unchanged. Breaking the tie by
        // sample number would give 1, 4, 2, 3.
        EXPECT_EQ((std::vector<double>{1, 4, 3, 2}), factor.order);
        EXPECT_EQ(3.0, factor.rank);
    }
}

TEST(LowRankFactor, SplitAtEitherEndGivesTheSameFactor) {
    // With one block empty its kernel is 1: every entry is (exp(-gamma D) + 1) / 2.
    const int d = 6, n = 15;
    const std::vector<double> X = histograms(d, n, 4);
    // A split of 0 leaves the first block empty and a split of d the second. The two block kernels
    // merely change places in the sum, and floating-point addition gives the same bits in either
    // order.
    const Factor atStart = factorOf({X, d, n, 2.0, 1e-9, n, 0});
    const Factor atEnd = factorOf({X, d, n, 2.0, 1e-9, n, double(d)});
    expectSameFactor(atStart, atEnd);
    const std::vector<double> K = histKernelOf(X, d, n, 2.0);
    for (int i = 0; i < n; ++i) {
        const int sample = static_cast<int>(atStart.order[i]) - 1;
        // K[sample] is the entry of this sample with sample 0, the first pivot. Its diagonal
        // element is (1 + 1) / 2 = 1, so the first column again holds kernel entries undivided.
        EXPECT_EQ(bitsOf((K[sample] + 1.0) * 0.5), bitsOf(atStart.G[i]));
        // For histograms and a positive gamma, exp(-gamma D) lies between 0 and 1, so its mean
        // with 1 lies between 0.5 and 1.
        EXPECT_GE(atStart.G[i], 0.5);
        EXPECT_LE(atStart.G[i], 1.0);
    }
    // A split index is truncated toward zero like the rank.
    expectSameFactor(factorOf({X, d, n, 2.0, 1e-9, 5, 2}), factorOf({X, d, n, 2.0, 1e-9, 5, 2.9}));
}

TEST(LowRankFactor, FillsOnlyTheSlotsTheHostProvides) {
    const int d = 5, n = 12;
    const std::vector<double> values = randomFeatures(d, n, 31);
    host::Array X = host::doubles(d, n, values);
    // Matrix parameters: only their first elements count; extra inputs that are not
    // text are ignored (a text there is a pivot rule, checked).
    host::Array gamma = host::doubles(1, 2, {0.9, 50}), eta = host::doubles(2, 1, {1e-6, -9});
    // The later elements would show if they were read: a rank of 0 would give no columns, and a
    // split of 9 lies past the 5 rows of X.
    host::Array rank = host::doubles(1, 3, {6, 0, 0}), split = host::doubles(1, 2, {2, 9});
    host::Array extra = host::doubles(1, 2, {7, 8});
    for (double s : {-1.0, 2.0}) {
        SCOPED_TRACE(s);
        const Factor full = factorOf({values, d, n, 0.9, 1e-6, 6, s});
        const host::Module& module = loadModule(s < 0 ? "lrk_hist" : "lrk_hist_pair");
        std::vector<const mxArray*> inputs{X.get(), gamma.get(), eta.get(), rank.get()};
        if (s >= 0) inputs.push_back(split.get());
        // Goes one place after the last input the module needs: fifth for lrk_hist, sixth for the
        // pair.
        inputs.push_back(extra.get());
        for (int nlhs = 0; nlhs <= 4; ++nlhs) {
            SCOPED_TRACE(nlhs);
            host::Result result = module.call(nlhs, inputs);
            // No requested output still means one returned, as MATLAB does for a call whose result
            // is not assigned. This is an ASSERT because the lines below index the outputs.
            ASSERT_EQ(std::size_t(std::max(nlhs, 1)), result.outputs.size());
            EXPECT_TRUE(sameBits(full.G, host::values(result.outputs[0].get())));
            if (nlhs >= 2) {
                EXPECT_EQ(full.order, host::values(result.outputs[1].get()));
            }
            if (nlhs >= 3) {
                EXPECT_EQ(full.rank, host::values(result.outputs[2].get())[0]);
            }
            if (nlhs >= 4) {
                EXPECT_EQ(full.ratio, host::values(result.outputs[3].get())[0]);
            }
        }
    }
}

TEST(LowRankFactor, ScratchIsFreedWhenTheHostAbandonsTheCall) {
    // The work arrays, the grouped copy of the samples or the terms of a sparse X read in
    // place, the guessed column, the pivot rows, the factor's tail and panel, then the
    // factor, pivot order, rank and ratio: memory runs out at each of them in turn.
    const std::vector<double> values = fewValues(30, 20, 0.1, false, 8);
    host::Array X = host::doubles(30, 20, values), sparseX = sparseOf(values, 30, 20, 4);
    host::Array gamma = host::scalar(1.0), eta = host::scalar(1e-3), rank = host::scalar(5),
                split = host::scalar(1);
    for (const char* name : {"lrk_hist", "lrk_hist_pair"})
        for (const char* chosen : {"sparse", "dense"})
            for (const mxArray* features : {X.get(), sparseX.get()}) {
                SCOPED_TRACE(testing::Message() << name << " " << chosen);
                const ChiSquarePath forcedPath(chosen);
                // The split goes to both modules; for lrk_hist it is an extra numeric input, which
                // is ignored.
                std::vector<const mxArray*> inputs{features, gamma.get(), eta.get(), rank.get(), split.get()};
                const std::size_t blocks = host::liveBlocks();
                std::size_t granted = 0;
                // Allows one more allocation on each round until a call succeeds, so the failure
                // moves through the allocations one at a time. After each failure the count of
                // live blocks has to be back at its starting value.
                for (;; ++granted) {
                    host::runOutOfMemoryAfter(granted);
                    try {
                        EXPECT_EQ(0u, loadModule(name).call(4, inputs).reclaimedBlocks);
                        break;
                    } catch (const host::Error& error) {
                        EXPECT_STREQ("Out of memory.", error.what()) << granted;
                    }
                    EXPECT_EQ(blocks, host::liveBlocks()) << granted;
                }
                // Shows that the loop did exercise the failures: a call that succeeded with fewer
                // than 12 allocations would have skipped some of the blocks listed above.
                EXPECT_GE(granted, 12u);
                EXPECT_EQ(blocks, host::liveBlocks());
            }
}

TEST(LowRankFactor, RejectsWhatItCannotRead) {
    host::Array X = host::doubles(3, 4, randomFeatures(3, 4, 2));
    host::Array one = host::scalar(1.0), two = host::scalar(2.0);
    host::Array singleX = host::singles(3, 4), intX = host::create(mxINT32_CLASS, {3, 4});
    host::Array complexX = host::create(mxDOUBLE_CLASS, {3, 4}, true),
                complexSparseX = host::createSparse(3, 4, 2, mxDOUBLE_CLASS, true);
    // Column 0 holds two entries with row indices 1 and then 0, which is out of order; column 1 is
    // empty.
    host::Array brokenX = host::sparseColumns(3, 2, {0, 2, 2}, {1, 0}, {1, 2});
    host::Array sparseTallX = host::createSparse(std::size_t(1) << 31, 2, 0);
    // Each dimension fits in an int, but the product is 2^31, one more than the largest int.
    host::Array hugeX = host::createUnbacked(mxDOUBLE_CLASS, {65536, 32768});
    // Cut to 32 bits, 2^32 rows would become 0, and the 2^32 + 3 columns of the next array would
    // become 3. Both would then look acceptable, so the size has to be checked at full width.
    host::Array tallX = unbackedPast32Bits(mxDOUBLE_CLASS, {std::uint64_t(1) << 32, 1});
    host::Array wideX = unbackedPast32Bits(mxDOUBLE_CLASS, {0, (std::uint64_t(1) << 32) + 3});
    host::Array manySamples = host::createUnbacked(mxDOUBLE_CLASS, {3, 65536});
    // With 18 samples the limit does not fall on a power of two: 18 * 119304647 = 2147483646 is
    // allowed, and one more column gives 2147483664, past 2^31.
    host::Array fewSamples = host::createUnbacked(mxDOUBLE_CLASS, {3, 18});
    host::Array empty = host::doubles(0, 1), complexOne = host::create(mxDOUBLE_CLASS, {1, 1}, true);
    host::Array singleOne = host::singles(1, 1, {1.0f}), sparseOne = host::createSparse(1, 1, 1);
    host::Array rankNaN = host::scalar(nan), rankInf = host::scalar(inf), rankMinusInf = host::scalar(-inf);
    // Each is one step outside the range of a 32-bit int, above and below, and doubles hold both
    // values exactly.
    host::Array rankPast = host::scalar(2147483648.0), rankBelow = host::scalar(-2147483649.0);
    host::Array rank32768 = host::scalar(32768), rank119304648 = host::scalar(119304648);
    host::Array splitNaN = host::scalar(nan), splitMinusOne = host::scalar(-1), splitPast = host::scalar(4);
    host::Array splitInf = host::scalar(inf);

    const std::string range = "r should be a finite number from -2147483648 to 2147483647.\n";
    const std::string notDouble = " should be a real dense double array.\n";
    const std::string notSamples = " should be a real double array, full or sparse.\n";
    struct Case {
        int nlhs;
        std::vector<const mxArray*> inputs;
        // The last part of the error identifier, as in mextoolbox:lrk_hist:value.
        const char* reason;
        std::string message;
    };
    // The four inputs both modules read, and what each rejects them with.
    const Case common[] = {
        {1, {singleX.get(), one.get(), one.get(), two.get()}, "class", "X" + notSamples},
        {1, {intX.get(), one.get(), one.get(), two.get()}, "class", "X" + notSamples},
        {1, {complexX.get(), one.get(), one.get(), two.get()}, "class", "X" + notSamples},
        {1, {complexSparseX.get(), one.get(), one.get(), two.get()}, "class", "X" + notSamples},
        {1,
         {brokenX.get(), one.get(), one.get(), two.get()},
         "value",
         "X is a sparse matrix whose row indices or column starts are out of order or range.\n"},
        {1,
         {sparseTallX.get(), one.get(), one.get(), two.get()},
         "size",
         "X has 2147483648 rows; at most 2147483647 are supported.\n"},
        {1,
         {hugeX.get(), one.get(), one.get(), two.get()},
         "size",
         "X has 65536 rows and 32768 columns, 2147483648 elements; at most 2147483647 are supported.\n"},
        {1,
         {tallX.get(), one.get(), one.get(), two.get()},
         "size",
         "X has 4294967296 rows; at most 2147483647 are supported.\n"},
        {1,
         {wideX.get(), one.get(), one.get(), two.get()},
         "size",
         "X has 4294967299 columns; at most 2147483647 are supported.\n"},
        {1, {X.get(), empty.get(), one.get(), two.get()}, "value", "gamma should not be empty.\n"},
        {1, {X.get(), complexOne.get(), one.get(), two.get()}, "class", "gamma" + notDouble},
        {1, {X.get(), one.get(), sparseOne.get(), two.get()}, "class", "eta" + notDouble},
        {1, {X.get(), one.get(), empty.get(), two.get()}, "value", "eta should not be empty.\n"},
        {1, {X.get(), one.get(), one.get(), singleOne.get()}, "class", "r" + notDouble},
        {1, {X.get(), one.get(), one.get(), empty.get()}, "value", "r should not be empty.\n"},
        {1, {X.get(), one.get(), one.get(), rankNaN.get()}, "value", range},
        {1, {X.get(), one.get(), one.get(), rankInf.get()}, "value", range},
        {1, {X.get(), one.get(), one.get(), rankMinusInf.get()}, "value", range},
        {1, {X.get(), one.get(), one.get(), rankPast.get()}, "value", range},
        {1, {X.get(), one.get(), one.get(), rankBelow.get()}, "value", range},
        {1,
         {manySamples.get(), one.get(), one.get(), rank32768.get()},
         "size",
         "r is 32768, but r*n must stay below 2^31: at most 32767 columns for 65536 samples.\n"},
        {1,
         {fewSamples.get(), one.get(), one.get(), rank119304648.get()},
         "size",
         "r is 119304648, but r*n must stay below 2^31: at most 119304647 columns for 18 samples.\n"},
    };
    for (const char* name : {"lrk_hist", "lrk_hist_pair"}) {
        SCOPED_TRACE(name);
        for (const Case& c : common) {
            // These cases need arrays larger than a 32-bit host can describe, so they are left out
            // there.
            if (onlyFor64BitSizes(c.inputs)) continue;
            std::vector<const mxArray*> inputs = c.inputs;
            // The pair also needs a split. Here it is 1, valid for 3 rows, so that the input under
            // test is the one rejected and not a missing s.
            if (std::string(name) == "lrk_hist_pair") inputs.push_back(one.get());
            EXPECT_EQ(rejection(name, c.reason, c.message), callRejection(loadModule(name), c.nlhs, inputs));
        }
        // Counts: inputs first, then outputs.
        const std::string four = std::string(name) == "lrk_hist" ? "4 inputs: X, gamma, eta and r.\n"
                                                                 : "5 inputs: X, gamma, eta, r and s.\n";
        // Three inputs and five outputs are both wrong, and the complaint has to be about the
        // inputs, which fixes the order of the two checks. The next call has enough inputs, so the
        // outputs are what is refused.
        EXPECT_EQ(rejection(name, "nargin", std::string(name) + " needs at least " + four),
                  callRejection(loadModule(name), 5, {X.get(), one.get(), one.get()}));
        EXPECT_EQ(rejection(name, "nargout", std::string(name) + " returns at most four outputs.\n"),
                  callRejection(loadModule(name), 5, {X.get(), one.get(), one.get(), two.get(), one.get()}));
    }

    const std::string split = "s should be a split index from 0 to 3, the number of rows of X.\n";
    // X has 3 rows, so 3 would still be a valid split and 4 is the first value past the end. An
    // empty s is refused for its class, whereas an empty gamma, eta or r is refused for its value.
    const Case pairOnly[] = {
        {1,
         {X.get(), one.get(), one.get(), two.get()},
         "nargin",
         "lrk_hist_pair needs at least 5 inputs: X, gamma, eta, r and s.\n"},
        {1, {X.get(), one.get(), one.get(), two.get(), splitNaN.get()}, "value", split},
        {1, {X.get(), one.get(), one.get(), two.get(), splitMinusOne.get()}, "value", split},
        {1, {X.get(), one.get(), one.get(), two.get(), splitPast.get()}, "value", split},
        {1, {X.get(), one.get(), one.get(), two.get(), splitInf.get()}, "value", split},
        {1,
         {X.get(), one.get(), one.get(), two.get(), empty.get()},
         "class",
         "s should be a real dense double scalar.\n"},
        {1,
         {X.get(), one.get(), one.get(), two.get(), complexOne.get()},
         "class",
         "s should be a real dense double scalar.\n"},
    };
    for (const Case& c : pairOnly)
        EXPECT_EQ(rejection("lrk_hist_pair", c.reason, c.message),
                  callRejection(loadModule("lrk_hist_pair"), c.nlhs, c.inputs));
}

// A char array of these 16-bit codes (as the host keeps characters), in `rows` rows,
// filled by columns.
host::Array charArray(const std::vector<unsigned short>& codes, std::size_t rows) {
    // The number of codes has to be a multiple of rows; otherwise the division rounds down and the
    // copy writes past the end of the array.
    host::Array array = host::create(mxCHAR_CLASS, {rows, codes.size() / rows});
    std::copy(codes.begin(), codes.end(), host::data<unsigned short>(array.get()));
    return array;
}

std::vector<unsigned short> codesOf(const char* text) { return {text, text + std::strlen(text)}; }

// Random pivots are asked for by the char row 'random' alone; any other text after the
// numeric inputs ('greedy' apart) is refused unread past its size, and an input there
// that is not text is ignored, the pivots then being the greedy ones.
TEST(LowRankFactor, TakesRandomPivotsOnlyFromTheTextRandom) {
    const int d = 3, n = 40;
    host::Array X = host::doubles(d, n, randomFeatures(d, n, 9));
    host::Array gamma = host::scalar(1.0), eta = host::scalar(0.0), rank = host::scalar(12.0),
                seed = host::scalar(5.0);
    // Returns the pivot order for a given rule. The seed is passed together with the rule, and a
    // null rule leaves both out, which gives the plain four-input call.
    const auto pivotsWith = [&](const mxArray* rule) {
        std::vector<const mxArray*> inputs{X.get(), gamma.get(), eta.get(), rank.get()};
        if (rule) inputs.insert(inputs.end(), {rule, seed.get()});
        return host::values(loadModule("lrk_hist").call(2, inputs).outputs[1].get());
    };
    const std::vector<double> greedy = pivotsWith(nullptr);
    host::Array random = charArray(codesOf("random"), 1);
    // If the two orders happened to agree for this seed, the greedy comparisons at the end could
    // not tell which rule had been used, so the test stops here.
    ASSERT_NE(greedy, pivotsWith(random.get()));

    std::vector<unsigned short> wideR = codesOf("random");
    wideR[0] = 0x100 + 'r';  // a code outside one byte whose low byte is 'r'
    const struct {
        const char* what;
        host::Array rule;
    } refused[] = {
        {"'Random'", charArray(codesOf("Random"), 1)},
        {"'randomly'", charArray(codesOf("randomly"), 1)},
        {"'rando'", charArray(codesOf("rando"), 1)},
        {"two rows, 'rno' over 'adm', stored as r, a, n, d, o, m", charArray(codesOf("random"), 2)},
        {"a wide code in place of 'r'", charArray(wideR, 1)},
    };
    // The rule's text, its shape and its full 16-bit codes all have to match. The two-row array
    // stores the same six codes in the same order as 'random', so its dimensions alone give it
    // away.
    for (const auto& c : refused) {
        std::vector<const mxArray*> inputs{X.get(),    gamma.get(),  eta.get(),
                                           rank.get(), c.rule.get(), seed.get()};
        const Rejection rejection = callRejection(loadModule("lrk_hist"), 2, inputs);
        EXPECT_EQ("mextoolbox:lrk_hist:value", rejection.identifier) << c.what;
    }
    EXPECT_EQ(greedy, pivotsWith(charArray(codesOf("greedy"), 1).get()));
    EXPECT_EQ(greedy, pivotsWith(host::scalar(1.0).get())) << "the number 1";
}

// Without samples nothing of X is read, so any number of features gives the empty
// factor; the split must still lie within X's rows.
TEST(LowRankFactor, NoSamplesWhateverTheFeatureCount) {
    // 4294967299, which would become 3 if cut to 32 bits.
    const std::uint64_t huge = (std::uint64_t(1) << 32) + 3;
    host::Array one = host::scalar(1.0), rank = host::scalar(3.0);
    // 3e9 is inside the huge row count but larger than any 32-bit int, so the split has to be
    // compared at full width. 4294967300 is the first whole number past the end.
    host::Array splitInside = host::scalar(3e9), splitPast = host::scalar(4294967300.0);
    for (const std::uint64_t rows : {std::uint64_t(5), huge}) {
        SCOPED_TRACE(rows);
        if (rows > SIZE_MAX) continue;  // a 32-bit host has no such array
        host::Array X = host::createUnbacked(mxDOUBLE_CLASS, {static_cast<std::size_t>(rows), 0});
        const std::vector<const mxArray*> common = {X.get(), one.get(), one.get(), rank.get()};
        std::vector<const mxArray*> pair = common;
        // The split has to suit the row count: 3e9 for the huge array, 1 for the one with 5 rows.
        pair.push_back(rows == huge ? splitInside.get() : one.get());
        for (const auto& [name, inputs] : {std::pair{"lrk_hist", common}, std::pair{"lrk_hist_pair", pair}}) {
            const host::Result result = loadModule(name).call(4, inputs);
            // The requested 3 columns are kept although there are no rows, and the pivot order is
            // 1 x 0.
            EXPECT_EQ((std::vector<std::size_t>{0, 3}), host::dims(result.outputs[0].get())) << name;
            EXPECT_EQ((std::vector<std::size_t>{1, 0}), host::dims(result.outputs[1].get())) << name;
            EXPECT_EQ(0.0, host::values(result.outputs[2].get())[0]) << name;
        }
    }
    if (!hostSizesPast32Bits) return;
    host::Array X = unbackedPast32Bits(mxDOUBLE_CLASS, {huge, 0});
    // The message has to show the full 64-bit row count; a count cut to 32 bits would read 3.
    EXPECT_EQ(rejection("lrk_hist_pair", "value",
                        "s should be a split index from 0 to 4294967299, the number of rows of X.\n"),
              callRejection(loadModule("lrk_hist_pair"), 1,
                            {X.get(), one.get(), one.get(), rank.get(), splitPast.get()}));
}

}  // namespace
