#include "affinityReference.h"
#include "moduleTest.h"

#if !defined(_WIN32)
#include <sys/resource.h>
#include <unistd.h>
#endif

#include <array>
#include <climits>
#include <cmath>
#include <cstdint>
#include <fstream>
#include <limits>
#include <random>
#include <sstream>
#include <type_traits>

namespace {

const char* const progressLines = "getting feature...\n computing Graph Laplacian...\n";

const host::Module& pixelAffinity() { return loadModule("pixelAffinity"); }

// An image array with the given dimensions and values in storage order.
host::Array imageOf(const std::vector<std::size_t>& dims, const std::vector<double>& values) {
    host::Array image = host::create(mxDOUBLE_CLASS, dims);
    std::copy(values.begin(), values.end(), host::data<double>(image.get()));
    return image;
}

// Calls the module with three outputs; checks that they are K x 1 columns of one K
// and that exactly the two progress lines were printed.
Graph affinityOf(const mxArray* image, double radius) {
    host::Array r = host::scalar(radius);
    host::Result result = pixelAffinity().call(3, {image, r.get()});
    EXPECT_EQ(progressLines, result.printed);
    Graph graph;
    std::vector<double>* columns[3] = {&graph.first, &graph.second, &graph.weight};
    for (int slot = 0; slot < 3; ++slot) {
        const mxArray* output = result.outputs[slot].get();
        EXPECT_NE(nullptr, output) << "slot " << slot;
        if (!output) continue;
        *columns[slot] = host::values(output);
        EXPECT_EQ((std::vector<std::size_t>{columns[slot]->size(), 1}), host::dims(output))
            << "slot " << slot;
    }
    EXPECT_EQ(graph.first.size(), graph.second.size());
    EXPECT_EQ(graph.first.size(), graph.weight.size());
    return graph;
}

Graph affinityOf(std::size_t rows, std::size_t cols, const std::vector<double>& values, double radius) {
    host::Array image = host::doubles(rows, cols, values);
    return affinityOf(image.get(), radius);
}

// An array of class `classid` and dimensions `dims` holding `values`, each of which
// that class represents exactly.
host::Array arrayOfClass(mxClassID classid, const std::vector<std::size_t>& dims,
                         const std::vector<double>& values) {
    host::Array array = host::create(classid, dims);
    void* data = mxGetData(array.get());
    auto fill = [&](auto* to) {
        using T = std::remove_pointer_t<decltype(to)>;
        for (std::size_t k = 0; k < values.size(); ++k) to[k] = static_cast<T>(values[k]);
    };
    switch (classid) {
        case mxSINGLE_CLASS:
            fill(static_cast<float*>(data));
            break;
        case mxINT8_CLASS:
            fill(static_cast<std::int8_t*>(data));
            break;
        case mxUINT8_CLASS:
            fill(static_cast<std::uint8_t*>(data));
            break;
        case mxINT16_CLASS:
            fill(static_cast<std::int16_t*>(data));
            break;
        case mxUINT16_CLASS:
            fill(static_cast<std::uint16_t*>(data));
            break;
        case mxINT32_CLASS:
            fill(static_cast<std::int32_t*>(data));
            break;
        case mxUINT32_CLASS:
            fill(static_cast<std::uint32_t*>(data));
            break;
        case mxINT64_CLASS:
            fill(static_cast<std::int64_t*>(data));
            break;
        case mxUINT64_CLASS:
            fill(static_cast<std::uint64_t*>(data));
            break;
        default:
            fill(static_cast<double*>(data));
            break;
    }
    return array;
}

void expectSameGraph(const Graph& expected, const Graph& actual) {
    EXPECT_TRUE(sameBits(expected.first, actual.first)) << "first indices";
    EXPECT_TRUE(sameBits(expected.second, actual.second)) << "second indices";
    EXPECT_TRUE(sameBits(expected.weight, actual.weight)) << "weights";
}

TEST(PixelAffinity, ExportsTheEntryOnly) { EXPECT_EQ(nullptr, pixelAffinity().version()); }

TEST(PixelAffinity, FlatTwoByTwoImage) {
    const Graph graph = affinityOf(2, 6, std::vector<double>(12, 10.0), 1.0);
    EXPECT_EQ((std::vector<double>{0, 0, 0, 2, 2, 2, 1, 1, 1, 3, 3, 3}), graph.first);
    EXPECT_EQ((std::vector<double>{2, 1, 3, 0, 1, 3, 0, 2, 3, 0, 2, 1}), graph.second);
    // One step along a grid row or column, and one diagonal step, of 0.001 each.
    const double straight = std::exp(-(0.001 * 0.001));
    const double diagonal = std::exp(-(0.001 * 0.001 + 0.001 * 0.001));
    EXPECT_DOUBLE_EQ(0.9999990000005, straight);
    EXPECT_DOUBLE_EQ(0.999998000002, diagonal);
    const double s = straight, d = diagonal;
    EXPECT_TRUE(sameBits(std::vector<double>{s, s, d, s, d, s, s, d, s, d, s, s}, graph.weight));
}

TEST(PixelAffinity, ThreePlanesOfTwoByNine) {
    // M = 2, L = 3; the data block holds 0, 1, ..., 17.
    std::vector<double> values(18);
    for (int k = 0; k < 18; ++k) values[k] = k;
    const Graph graph = affinityOf(2, 9, values, 1.0);
    ASSERT_EQ(22u, graph.first.size());
    EXPECT_EQ((std::vector<double>{5, 5, 5}), std::vector<double>(graph.first.end() - 3, graph.first.end()));
    EXPECT_EQ((std::vector<double>{1, 4, 2}),
              std::vector<double>(graph.second.end() - 3, graph.second.end()));
    // Pixel 5 is grid (2, 1): positions 5, 11, 17. Its neighbour 4 is grid (1, 1):
    // positions 4, 10, 16.
    const double pixel5[5] = {0.25, 0.55, 0.8500000000000001, 0.002, 0.001};
    const double pixel4[5] = {0.05 * 4, 0.05 * 10, 0.05 * 16, 0.001, 0.001};
    double s = 0.0;
    for (int t = 0; t < 5; ++t) s += (pixel5[t] - pixel4[t]) * (pixel5[t] - pixel4[t]);
    EXPECT_EQ(bitsOf(std::exp(-s)), bitsOf(graph.weight[20]));
}

TEST(PixelAffinity, RadiusTruncatesAndEmptyGraphsStillPrint) {
    const std::vector<double> pixels = randomPixels(4 * 15, 255.0, 3);  // M = 4, L = 5
    const struct {
        double radius;
        std::int64_t actsAs;
    } cases[] = {{0.0, 0}, {-1.0, -1}, {-0.5, 0}, {-2147483648.0, INT_MIN},
                 {1.0, 1}, {2.9, 2},   {2.0, 2},  {-2.9, -2}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.radius);
        const Graph graph = affinityOf(4, 15, pixels, c.radius);
        expectSameGraph(referenceAffinity(pixels, 4, 15, c.actsAs), graph);
        if (c.actsAs <= 0) {
            EXPECT_TRUE(graph.first.empty());
        }
    }
    // One pixel, and images with no pixel at all.
    EXPECT_TRUE(affinityOf(1, 3, {1, 2, 3}, 5.0).first.empty());
    EXPECT_TRUE(affinityOf(0, 6, {}, 2.0).first.empty());
    EXPECT_TRUE(affinityOf(5, 2, std::vector<double>(10, 1.0), 2.0).first.empty());
    // No rows but over 2^30 grid rows, with a radius as large: no window is computed,
    // and none of its bounds may overflow (the data block is never read).
    for (const auto& [columns, radius] : {std::pair<std::uint64_t, double>{(std::uint64_t(1) << 32) + 3, 1e9},
                                          std::pair<std::uint64_t, double>{3221225475u, 1073741825.0}}) {
        if (columns > SIZE_MAX) continue;  // a 32-bit host has no such array
        host::Array noRows = host::createUnbacked(mxDOUBLE_CLASS, {0, static_cast<std::size_t>(columns)});
        EXPECT_TRUE(affinityOf(noRows.get(), radius).first.empty());
    }
}

TEST(PixelAffinity, RadiusCoveringTheImageGivesTheFullGraph) {
    const std::vector<double> pixels = randomPixels(5 * 12, 255.0, 4);  // M = 5, L = 4, P = 20
    const Graph exact = affinityOf(5, 12, pixels, 5.0);
    EXPECT_EQ(20u * 19u, exact.first.size());
    expectSameGraph(referenceAffinity(pixels, 5, 12, 5), exact);
    // Radii far past the grid, up to the largest 32-bit one, behave as that one.
    for (double radius : {6.0, 1e6, 2147483647.0, 2147483647.9}) {
        SCOPED_TRACE(radius);
        expectSameGraph(exact, affinityOf(5, 12, pixels, radius));
    }
}

TEST(PixelAffinity, ReadsThreeWholePlanesOnly) {
    std::vector<double> values = randomPixels(12, 255.0, 5);
    const Graph whole = affinityOf(2, 6, values, 1.0);
    // An M x L x 3 array is the same data as an M x 3L matrix.
    host::Array cube = imageOf({2, 2, 3}, values);
    expectSameGraph(whole, affinityOf(cube.get(), 1.0));
    // 2 x 7: L = 2, M = 2; the last 2 values are NaN and would drop every pair they touched.
    values.push_back(std::nan(""));
    values.push_back(std::nan(""));
    expectSameGraph(whole, affinityOf(2, 7, values, 1.0));
}

TEST(PixelAffinity, NaNPixelsAreInNoTriplet) {
    const std::size_t M = 6, L = 5;
    std::vector<double> values = randomPixels(M * 3 * L, 255.0, 6);
    // Channel 1 of grid (2, 3) and channel 2 of grid (0, 0).
    values[2 + (3 + 1 * M) * L] = std::nan("");
    values[0 + (0 + 2 * M) * L] = std::nan("");
    const Graph graph = affinityOf(M, 3 * L, values, 2.0);
    expectSameGraph(referenceAffinity(values, M, 3 * L, 2), graph);
    for (std::size_t k = 0; k < graph.first.size(); ++k) {
        for (double index : {graph.first[k], graph.second[k]}) {
            ASSERT_NE(2.0 + 3 * L, index);
            ASSERT_NE(0.0, index);
        }
    }
    EXPECT_FALSE(graph.first.empty());
}

// The weight of two pixels one step apart along a grid row whose channel 0 differs by x.
double sideBySideWeight(double x) {
    const double colour = 0.05 * x, position = 0.001;
    return std::exp(-(0.0 + colour * colour + 0.0 + 0.0 + 0.0 + position * position));
}

// The largest difference x whose side-by-side weight stays above 0 (the next double
// up underflows).
double largestKeptDifference() {
    double kept = 500.0, dropped = 600.0;
    EXPECT_GT(sideBySideWeight(kept), 0.0);
    EXPECT_EQ(0.0, sideBySideWeight(dropped));
    while (std::nextafter(kept, dropped) != dropped) {
        const double middle = kept + (dropped - kept) / 2;
        (sideBySideWeight(middle) > 0.0 ? kept : dropped) = middle;
    }
    return kept;
}

TEST(PixelAffinity, UnderflowingPairsAreDroppedInBothOrders) {
    // Two pixels side by side (M = 2, L = 1) whose channel 0 differs by x.
    auto weightFor = sideBySideWeight;
    const double kept = largestKeptDifference();
    const double dropped = std::nextafter(kept, 600.0);
    ASSERT_EQ(0.0, weightFor(dropped));
    const Graph border = affinityOf(2, 3, {0.0, kept, 0, 0, 0, 0}, 1.0);
    EXPECT_EQ((std::vector<double>{0, 1}), border.first);
    EXPECT_EQ((std::vector<double>{1, 0}), border.second);
    EXPECT_TRUE(sameBits(std::vector<double>(2, weightFor(kept)), border.weight));
    EXPECT_TRUE(affinityOf(2, 3, {0.0, dropped, 0, 0, 0, 0}, 1.0).first.empty());
    EXPECT_TRUE(
        affinityOf(2, 3, {0.0, std::numeric_limits<double>::infinity(), 0, 0, 0, 0}, 1.0).first.empty());

    // A larger image where pairs on both sides of the border mix; a few outputs only,
    // so the filling pass decides without the weights.
    std::vector<double> values = randomPixels(7 * 18, 1.0, 7);
    for (std::size_t k = 0; k < values.size(); k += 3) values[k] = (k % 2 ? kept : dropped) * (k % 5 == 0);
    const Graph expected = referenceAffinity(values, 7, 18, 3);
    expectSameGraph(expected, affinityOf(7, 18, values, 3.0));
    EXPECT_LT(expected.first.size(),
              referenceAffinity(std::vector<double>(values.size(), 0.0), 7, 18, 3).first.size());
    host::Array image = host::doubles(7, 18, values);
    host::Array radius = host::scalar(3.0);
    EXPECT_TRUE(sameBits(
        expected.first, host::values(pixelAffinity().call(1, {image.get(), radius.get()}).outputs[0].get())));
}

TEST(PixelAffinity, MatchesThePlainLoopBitForBit) {
    const struct {
        std::size_t rows, cols;
        double high;
        int radius;
    } shapes[] = {{1, 30, 255.0, 2},   {9, 3, 255.0, 3}, {16, 48, 255.0, 3}, {13, 29, 255.0, 4},
                  {20, 60, 3000.0, 2}, {31, 45, 1.0, 6}, {8, 24, 255.0, 20}};
    unsigned seed = 11;
    for (const auto& shape : shapes) {
        SCOPED_TRACE(testing::Message() << shape.rows << "x" << shape.cols << " radius " << shape.radius);
        std::vector<double> values = randomPixels(shape.rows * shape.cols, shape.high, seed++);
        values[values.size() / 2] = -values[values.size() / 2];
        expectSameGraph(referenceAffinity(values, shape.rows, shape.cols, shape.radius),
                        affinityOf(shape.rows, shape.cols, values, shape.radius));
    }
}

// Where no weight can underflow, the count follows from the window sizes and half the
// weights are copied from the other order of their pair; the counting hook
// (MEXTOOLBOX_TEST_COUNTING=pairs) decides every pair by its distance. Both must give
// the plain loop's triplets on either side of where the shortcut stops: a squared-distance bound of 700
// (colour ranges plus the window's reach), the underflow border near 745.13, and values that are not finite.
TEST(PixelAffinity, CountFromWindowSizesMatchesPairByPairCount) {
    const std::size_t M = 7, L = 6;  // 7 x 18 input
    const double kept = largestKeptDifference();
    const double inf = std::numeric_limits<double>::infinity();
    // Channel 0 of grid (0, 0) is v, every other value 0. With radius 3 the bound is
    // (0.05 v)^2 + 2 * 0.003^2: 699.9993 for the first v below, 700.0019 for the second.
    const double differences[] = {0.0,   529.150, 529.151, kept,         std::nextafter(kept, 600.0),
                                  600.0, inf,     -inf,    std::nan(""), 1e300};
    for (double v : differences) {
        for (int radius : {1, 3, 9}) {
            SCOPED_TRACE(testing::Message() << "v " << v << " radius " << radius);
            std::vector<double> values(M * 3 * L, 0.0);
            values[0] = v;
            const Graph expected = referenceAffinity(values, M, 3 * L, radius);
            Graph pairByPair;
            {
                ScopedEnvironment counting("MEXTOOLBOX_TEST_COUNTING", "pairs");
                pairByPair = affinityOf(M, 3 * L, values, radius);
            }
            expectSameGraph(expected, pairByPair);
            expectSameGraph(expected, affinityOf(M, 3 * L, values, radius));
        }
    }
}

// An H x W x 3 array is read in its own layout, whatever its class, with either count; it
// is the same graph as the W x 3H matrix holding the same data (square images thus
// keep the plane layout's bits).
TEST(PixelAffinity, ReadsAnImageOfAnyClassInItsOwnLayout) {
    const struct {
        mxClassID classid;
        double low, high;  // integer values in [low, high], or for single any float there
    } classes[] = {{mxDOUBLE_CLASS, -300.0, 300.0}, {mxSINGLE_CLASS, -300.0, 300.0},
                   {mxINT8_CLASS, -128, 127},       {mxUINT8_CLASS, 0, 255},
                   {mxINT16_CLASS, -300, 300},      {mxUINT16_CLASS, 0, 700},
                   {mxINT32_CLASS, -300, 300},      {mxUINT32_CLASS, 0, 300},
                   {mxINT64_CLASS, -300, 300},      {mxUINT64_CLASS, 0, 300}};
    const struct {
        std::size_t H, W;
        int radius;
    } shapes[] = {{4, 7, 1}, {7, 4, 2}, {1, 9, 3}, {9, 1, 2}, {5, 13, 3}, {6, 6, 2}, {12, 20, 4}};
    unsigned seed = 40;
    for (const auto& c : classes) {
        for (const auto& shape : shapes) {
            SCOPED_TRACE(testing::Message() << "class " << c.classid << ", " << shape.H << "x" << shape.W
                                            << "x3, radius " << shape.radius);
            std::mt19937 generator(seed++);
            std::vector<double> values(shape.H * shape.W * 3);
            for (double& v : values) {
                const double x = std::uniform_real_distribution<double>(c.low, c.high)(generator);
                v = c.classid == mxSINGLE_CLASS ? static_cast<float>(x) : std::round(x);
            }
            const Graph expected = ownLayoutReference(values, shape.H, shape.W, shape.radius);
            // Ranges past 300 let some pairs underflow, but never all.
            EXPECT_FALSE(expected.first.empty());
            host::Array image = arrayOfClass(c.classid, {shape.H, shape.W, 3}, values);
            for (const char* counting : {"windows", "pairs"}) {
                SCOPED_TRACE(counting);
                ScopedEnvironment hook("MEXTOOLBOX_TEST_COUNTING", counting);
                expectSameGraph(expected, affinityOf(image.get(), shape.radius));
            }
            expectSameGraph(expected, affinityOf(shape.W, 3 * shape.H, values, shape.radius));
        }
    }
}

// What went wrong when every input was read as planes of N/3 rows: in a flat 40 x 60
// image three quarters of the triplets at radius 1 joined pixels that are not
// neighbours. Read in its own layout, each joins a pixel with one of its 8 neighbours.
TEST(PixelAffinity, NonSquareImageLinksNeighboursOnly) {
    const std::size_t H = 40, W = 60;
    host::Array flat = arrayOfClass(mxUINT8_CLASS, {H, W, 3}, std::vector<double>(H * W * 3, 128.0));
    const Graph graph = affinityOf(flat.get(), 1.0);
    EXPECT_EQ((3 * H - 2) * (3 * W - 2) - H * W, graph.first.size());
    std::size_t apart = 0;
    for (std::size_t k = 0; k < graph.first.size(); ++k) {
        const auto a = static_cast<std::int64_t>(graph.first[k]),
                   b = static_cast<std::int64_t>(graph.second[k]);
        const std::int64_t rows = std::abs(a % std::int64_t(H) - b % std::int64_t(H));
        const std::int64_t columns = std::abs(a / std::int64_t(H) - b / std::int64_t(H));
        if (rows > 1 || columns > 1) ++apart;
    }
    EXPECT_EQ(0u, apart);
}

TEST(PixelAffinity, FillsOnlyTheSlotsTheHostProvides) {
    const std::vector<double> values = randomPixels(6 * 15, 255.0, 8);
    host::Array image = host::doubles(6, 15, values);
    host::Array radius = host::scalar(2.0);
    const Graph all = affinityOf(image.get(), 2.0);
    const std::vector<double>* columns[3] = {&all.first, &all.second, &all.weight};
    for (int nlhs : {0, 1, 2}) {
        SCOPED_TRACE(nlhs);
        const host::Result result = pixelAffinity().call(nlhs, {image.get(), radius.get()});
        EXPECT_EQ(progressLines, result.printed);
        ASSERT_EQ(static_cast<std::size_t>(std::max(nlhs, 1)), result.outputs.size());
        for (std::size_t slot = 0; slot < result.outputs.size(); ++slot)
            EXPECT_TRUE(sameBits(*columns[slot], host::values(result.outputs[slot].get())));
    }
    // Inputs after the second are ignored; the image is left as it was.
    host::Array extra = host::create(mxCHAR_CLASS, {1, 3});
    const host::Result result = pixelAffinity().call(3, {image.get(), radius.get(), extra.get()});
    EXPECT_TRUE(sameBits(all.weight, host::values(result.outputs[2].get())));
    EXPECT_TRUE(sameBits(values, host::values(image.get())));
}

TEST(PixelAffinity, RejectsWhatItCannotRead) {
    host::Array image = host::doubles(2, 6, std::vector<double>(12, 1.0));
    host::Array radius = host::scalar(1.0);
    host::Array logicalImage = host::create(mxLOGICAL_CLASS, {2, 2, 3});
    host::Array charImage = host::create(mxCHAR_CLASS, {2, 6});
    host::Array complexImage = host::create(mxDOUBLE_CLASS, {2, 6}, true);
    host::Array complexSingleImage = host::create(mxSINGLE_CLASS, {2, 2, 3}, true);
    host::Array complexIntImage = host::create(mxUINT8_CLASS, {2, 2, 3}, true);
    host::Array sparseImage = host::createSparse(2, 6, 4);
    host::Array sparseLogicalImage = host::createSparse(2, 6, 4, mxLOGICAL_CLASS);
    host::Array emptyRadius = host::doubles(0, 1);
    host::Array singleRadius = host::singles(1, 1, {1.0f});
    host::Array intRadius = host::create(mxINT32_CLASS, {1, 1});
    host::Array complexRadius = host::create(mxDOUBLE_CLASS, {1, 1}, true);
    host::Array nanRadius = host::scalar(std::nan(""));
    host::Array infRadius = host::scalar(std::numeric_limits<double>::infinity());
    host::Array minusInfRadius = host::scalar(-std::numeric_limits<double>::infinity());
    host::Array hugeRadius = host::scalar(2147483648.0);
    host::Array hugeNegativeRadius = host::scalar(-2147483649.0);
    host::Array tooManyPixels = host::createUnbacked(mxDOUBLE_CLASS, {65536, 32768 * 3});
    host::Array tooManyRows = host::createUnbacked(mxDOUBLE_CLASS, {std::size_t(1) << 31, 3});
    host::Array tooManyPlaneColumns = unbackedPast32Bits(mxDOUBLE_CLASS, {1, std::uint64_t(3) << 31});
    // H x W x 3 images: too many elements, rows or columns.
    host::Array tooManyImagePixels = host::createUnbacked(mxUINT8_CLASS, {65536, 32768, 3});
    host::Array tooManyImageRows = host::createUnbacked(mxUINT8_CLASS, {std::size_t(1) << 31, 1, 3});
    host::Array tooManyImageColumns = host::createUnbacked(mxSINGLE_CLASS, {1, std::size_t(1) << 31, 3});

    const char* const count = "pixelAffinity needs at least 2 inputs: image and radius.\n";
    const char* const notNumeric =
        "image should be a real dense numeric array: double, single or an integer class.\n";
    const char* const radiusNotDouble = "radius should be a real dense double array.\n";
    const char* const badRadius = "radius should be a finite number from -2147483648 to 2147483647.\n";
    const struct {
        int nlhs;
        std::vector<const mxArray*> inputs;
        const char* reason;
        const char* message;
    } cases[] = {
        {3, {}, "nargin", count},
        {4, {image.get()}, "nargin", count},
        {4, {image.get(), radius.get()}, "nargout", "pixelAffinity returns at most three outputs.\n"},
        {3, {logicalImage.get(), radius.get()}, "class", notNumeric},
        {3, {charImage.get(), radius.get()}, "class", notNumeric},
        {3, {complexImage.get(), radius.get()}, "class", notNumeric},
        {3, {complexSingleImage.get(), radius.get()}, "class", notNumeric},
        {3, {complexIntImage.get(), radius.get()}, "class", notNumeric},
        {3, {sparseImage.get(), radius.get()}, "class", notNumeric},
        {3, {sparseLogicalImage.get(), radius.get()}, "class", notNumeric},
        {3, {image.get(), emptyRadius.get()}, "value", "radius should not be empty.\n"},
        {3, {image.get(), singleRadius.get()}, "class", radiusNotDouble},
        {3, {image.get(), intRadius.get()}, "class", radiusNotDouble},
        {3, {image.get(), complexRadius.get()}, "class", radiusNotDouble},
        {3, {image.get(), nanRadius.get()}, "value", badRadius},
        {3, {image.get(), infRadius.get()}, "value", badRadius},
        {3, {image.get(), minusInfRadius.get()}, "value", badRadius},
        {3, {image.get(), hugeRadius.get()}, "value", badRadius},
        {3, {image.get(), hugeNegativeRadius.get()}, "value", badRadius},
        {3,
         {tooManyPixels.get(), radius.get()},
         "size",
         "image's three colour planes of 65536 rows and 32768 columns hold 6442450944 elements; at most "
         "2147483647 are supported.\n"},
        {3,
         {tooManyRows.get(), radius.get()},
         "size",
         "image has 2147483648 rows; at most 2147483647 are supported.\n"},
        {3,
         {tooManyPlaneColumns.get(), radius.get()},
         "size",
         "image has 6442450944 columns, three colour planes of 2147483648; at most 2147483647 columns per "
         "plane "
         "are supported.\n"},
        {3,
         {tooManyImagePixels.get(), radius.get()},
         "size",
         "image's three colour planes of 65536 rows and 32768 columns hold 6442450944 elements; at most "
         "2147483647 are supported.\n"},
        {3,
         {tooManyImageRows.get(), radius.get()},
         "size",
         "image has 2147483648 rows; at most 2147483647 are supported.\n"},
        {3,
         {tooManyImageColumns.get(), radius.get()},
         "size",
         "image has 2147483648 columns; at most 2147483647 are supported.\n"},
    };
    for (const auto& c : cases) {
        if (onlyFor64BitSizes(c.inputs)) continue;
        EXPECT_EQ(rejection("pixelAffinity", c.reason, c.message),
                  callRejection(pixelAffinity(), c.nlhs, c.inputs));
    }
}

#if !defined(_WIN32)  // an address-space limit is Linux's (the Windows build has none)
// The process's current address-space size, from /proc.
std::size_t addressSpaceBytes() {
    std::ifstream statm("/proc/self/statm");
    std::size_t pages = 0;
    statm >> pages;
    return pages * static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
}

TEST(PixelAffinity, RejectsAGridItCannotAllocate) {
    // 715827882 pixels (3 * L * M = 2^31 - 2, accepted by size) need 28.6 GB of
    // features; the address space is capped a gigabyte above its present size. The
    // call is refused before the features are allocated.
    host::Array huge = host::createUnbacked(mxDOUBLE_CLASS, {1, 3 * std::size_t(715827882)});
    host::Array radius = host::scalar(1.0);
    rlimit saved{};
    ASSERT_EQ(0, getrlimit(RLIMIT_AS, &saved));
    rlimit capped = saved;
    capped.rlim_cur = addressSpaceBytes() + (std::size_t(1) << 30);
    ASSERT_EQ(0, setrlimit(RLIMIT_AS, &capped));
    const Rejection rejected = callRejection(pixelAffinity(), 3, {huge.get(), radius.get()});
    ASSERT_EQ(0, setrlimit(RLIMIT_AS, &saved));
    EXPECT_EQ("mextoolbox:pixelAffinity:memory", rejected.identifier);
    // (The 32-bit build runs under an emulator that ignores the limit; its pointers
    // reach 4.3 GB at most.)
    EXPECT_EQ(0u, rejected.message.find(hostSizesPast32Bits ? "the work space needs 28.6 GB; about 1."
                                                            : "the work space needs 28.6 GB; about "))
        << rejected.message;
}
#endif

// Threads split the first pixels into blocks whose triplet counts are known before
// filling: the same triplets on 1, 2, 3 and 8 threads, whether every pair is kept
// (weights copied within a block) or pairs are decided one by one.
TEST(PixelAffinity, SameTripletsOnAnyThreadCount) {
    const struct {
        std::size_t rows, cols;
        double high;
        int radius, nans;
    } shapes[] = {{64, 192, 1.0, 3, 0}, {64, 192, 255.0, 3, 2}, {50, 120, 3000.0, 4, 0}, {37, 90, 1.0, 9, 0}};
    unsigned seed = 41;
    for (const auto& shape : shapes) {
        std::vector<double> values = randomPixels(shape.rows * shape.cols, shape.high, seed++);
        for (int k = 0; k < shape.nans; ++k) values[(k * 7919) % values.size()] = std::nan("");
        const Graph expected = referenceAffinity(values, shape.rows, shape.cols, shape.radius);
        for (const char* threads : {"1", "2", "3", "8"})
            for (const char* counting : {"windows", "pairs"}) {
                SCOPED_TRACE(testing::Message()
                             << shape.rows << "x" << shape.cols << " threads " << threads << " " << counting);
                ScopedEnvironment threadCount("MEXTOOLBOX_THREADS", threads);
                ScopedEnvironment hook("MEXTOOLBOX_TEST_COUNTING", counting);
                expectSameGraph(expected, affinityOf(shape.rows, shape.cols, values, shape.radius));
            }
    }
}

// Hostile sizes cost nothing: radius 0 makes no features (an image whose features
// would need 28.6 GB gives three 0 x 1 outputs at once), and at the widest radius a
// one-colour grid of 3e6 rows passes 2^31 - 1 triplets by the pairs that are kept for
// certain, before any pair loop runs.
TEST(PixelAffinity, HostileSizesAreSettledAtOnce) {
    host::Array huge = host::createUnbacked(mxUINT8_CLASS, {26754, 26754, 3});
    host::Array zero = host::scalar(0.0);
    host::Result result = pixelAffinity().call(3, {huge.get(), zero.get()});
    for (int slot = 0; slot < 3; ++slot)
        EXPECT_EQ((std::vector<std::size_t>{0, 1}), host::dims(result.outputs[slot].get()))
            << "slot " << slot;
    host::Array column = host::create(mxUINT8_CLASS, {1, 3 * std::size_t(3000000)});
    host::Array widest = host::scalar(2147483647.0);
    EXPECT_EQ(
        rejection("pixelAffinity", "size",
                  "the affinity graph has more than 2147483647 triplets: use a smaller radius or image.\n"),
        callRejection(pixelAffinity(), 3, {column.get(), widest.get()}));
}

TEST(PixelAffinity, RejectsMoreTripletsThan32BitsCount) {
    // A flat 216 x 216 image: every pixel is linked with every other once the radius
    // covers it (no position distance comes near underflow), and 46656 * 46655 > 2^31.
    host::Array image = host::doubles(216, 3 * 216);
    host::Array covering = host::scalar(1e9);
    EXPECT_EQ(
        rejection("pixelAffinity", "size",
                  "the affinity graph has more than 2147483647 triplets: use a smaller radius or image.\n"),
        callRejection(pixelAffinity(), 3, {image.get(), covering.get()}));
}

}  // namespace
