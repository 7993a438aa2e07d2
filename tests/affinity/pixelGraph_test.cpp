#include "affinityReference.h"
#include "moduleTest.h"

#include <cmath>
#include <cstdint>
#include <limits>
#include <random>

namespace {

const host::Module& pixelGraph() { return loadModule("pixelGraph"); }

SparseColumns columnsOf(const mxArray* W) {
    const std::size_t n = mxGetN(W);
    SparseColumns columns;
    const mwIndex* jc = mxGetJc_730(W);
    const mwIndex* ir = mxGetIr_730(W);
    columns.starts.assign(jc, jc + n + 1);
    columns.rows.assign(ir, ir + jc[n]);
    columns.values.assign(mxGetPr(W), mxGetPr(W) + jc[n]);
    return columns;
}

void expectSameColumns(const SparseColumns& expected, const SparseColumns& actual) {
    EXPECT_EQ(expected.starts, actual.starts) << "column starts";
    EXPECT_EQ(expected.rows, actual.rows) << "row indices";
    EXPECT_TRUE(sameBits(expected.values, actual.values)) << "values";
}

struct GraphCall {
    SparseColumns matrix;
    std::vector<double> degrees;
};

// Calls the module with two outputs; checks the shapes and that nothing was printed.
GraphCall graphOf(const mxArray* image, double radius, bool normalized) {
    host::Array r = host::scalar(radius), form = textArray("normalized");
    std::vector<const mxArray*> inputs{image, r.get()};
    if (normalized) inputs.push_back(form.get());
    host::Result result = pixelGraph().call(2, inputs);
    EXPECT_EQ("", result.printed);
    const mxArray* W = result.outputs[0].get();
    const mxArray* d = result.outputs[1].get();
    GraphCall call;
    if (!W || !d) {
        ADD_FAILURE() << "an output is missing";
        return call;
    }
    EXPECT_TRUE(mxIsSparse(W));
    const std::size_t n = mxGetM(W);
    EXPECT_EQ(n, mxGetN(W));
    EXPECT_EQ((std::vector<std::size_t>{n, 1}), host::dims(d));
    call.matrix = columnsOf(W);
    EXPECT_GE(mxGetNzmax_730(W), call.matrix.rows.size());
    call.degrees = host::values(d);
    return call;
}

// W, d and N of one image against sparse() of the plain loop's triplets and the
// m-code formulas; N is symmetric to the bit.
void expectGraphOf(const mxArray* image, const Graph& triplets, std::size_t n, double radius) {
    const SparseColumns W = columnsOf(triplets, n);
    const GraphCall plain = graphOf(image, radius, false);
    expectSameColumns(W, plain.matrix);
    EXPECT_TRUE(sameBits(degreesOf(W), plain.degrees)) << "degrees of W";
    const GraphCall normal = graphOf(image, radius, true);
    const SparseColumns N = normalizedOf(W);
    expectSameColumns(N, normal.matrix);
    EXPECT_TRUE(sameBits(degreesOf(W), normal.degrees)) << "degrees with N";
    for (std::size_t c = 0; c < n; ++c)
        for (std::size_t t = N.starts[c]; t < N.starts[c + 1]; ++t) {
            const std::size_t r = N.rows[t];
            const auto begin = N.rows.begin() + N.starts[r], end = N.rows.begin() + N.starts[r + 1];
            const auto mirror = std::lower_bound(begin, end, c);
            ASSERT_TRUE(mirror != end && *mirror == c) << "N(" << r << ", " << c << ") has no mirror";
            ASSERT_EQ(bitsOf(N.values[t]), bitsOf(N.values[mirror - N.rows.begin()]));
        }
}

TEST(PixelGraph, ExportsItsVersion) { EXPECT_STREQ("MATLAB R14 native", pixelGraph().version()); }

// Plane-layout and own-layout images, with every pair kept, with pairs that
// underflow, with NaN pixels, one pixel, no pixel, radius 0 and a covering radius;
// by the window sizes and pair by pair; on 1, 2, 3 and 8 threads.
TEST(PixelGraph, MatchesSparseOfTheTripletsBitForBit) {
    const struct {
        std::size_t rows, cols;  // plane layout: M x 3L
        double high;
        int radius;
        int nans;
    } shapes[] = {{1, 30, 255.0, 2, 0},   {9, 3, 255.0, 3, 0},  {16, 48, 255.0, 3, 2},  {13, 29, 255.0, 4, 0},
                  {20, 60, 3000.0, 2, 0}, {31, 45, 1.0, 6, 0},  {8, 24, 255.0, 20, 1},  {1, 3, 255.0, 1, 0},
                  {0, 3, 255.0, 1, 0},    {64, 192, 1.0, 3, 0}, {64, 192, 255.0, 3, 3}, {7, 21, 255.0, 0, 0}};
    unsigned seed = 21;
    for (const auto& shape : shapes) {
        std::vector<double> values = randomPixels(shape.rows * shape.cols, shape.high, seed++);
        for (int k = 0; k < shape.nans; ++k) values[(k * 7919) % values.size()] = std::nan("");
        const Graph triplets = referenceAffinity(values, shape.rows, shape.cols, shape.radius);
        const std::size_t n = shape.rows * (shape.cols / 3);
        host::Array image = host::doubles(shape.rows, shape.cols, values);
        for (const char* threads : {"1", "2", "3", "8"})
            for (const char* counting : {"windows", "pairs"}) {
                SCOPED_TRACE(testing::Message()
                             << shape.rows << "x" << shape.cols << " radius " << shape.radius << " threads "
                             << threads << " counting " << counting);
                ScopedEnvironment threadCount("MEXTOOLBOX_THREADS", threads);
                ScopedEnvironment hook("MEXTOOLBOX_TEST_COUNTING", counting);
                expectGraphOf(image.get(), triplets, n, shape.radius);
            }
    }
    // An H x W x 3 uint8 image in its own layout.
    std::vector<double> values = randomPixels(5 * 8 * 3, 255.0, 99);
    for (double& v : values) v = std::round(v);
    host::Array image = host::create(mxUINT8_CLASS, {5, 8, 3});
    for (std::size_t k = 0; k < values.size(); ++k)
        static_cast<std::uint8_t*>(mxGetData(image.get()))[k] = static_cast<std::uint8_t>(values[k]);
    expectGraphOf(image.get(), ownLayoutReference(values, 5, 8, 2), 40, 2.0);
}

// A pixel whose neighbours are alike except one far in colour: that one's weight is a
// few subnormal units, and times s(r) * s(c) < 1 it underflows; N stores no zero.
TEST(PixelGraph, NormalizedDropsProductsThatUnderflow) {
    const std::size_t M = 6, L = 6;  // grid 6 x 6: left half colour 0, right half colour x
    bool dropped = false;
    for (double x = 546.0; x > 530.0 && !dropped; x -= 0.01) {
        std::vector<double> values(M * 3 * L, 0.0);
        for (std::size_t i = 0; i < L; ++i)
            for (std::size_t j = M / 2; j < M; ++j) values[i + j * L] = x;  // channel 0
        const Graph triplets = referenceAffinity(values, M, 3 * L, 2);
        const SparseColumns W = columnsOf(triplets, L * M);
        if (normalizedOf(W).rows.size() == W.rows.size()) continue;
        dropped = true;
        SCOPED_TRACE(testing::Message() << "x " << x);
        host::Array image = host::doubles(M, 3 * L, values);
        expectGraphOf(image.get(), triplets, L * M, 2.0);
    }
    EXPECT_TRUE(dropped) << "no colour gave an underflowing product";
}

TEST(PixelGraph, FillsOnlyTheSlotsTheHostProvides) {
    std::vector<double> values = randomPixels(6 * 18, 255.0, 5);
    host::Array image = host::doubles(6, 18, values), radius = host::scalar(2.0),
                form = textArray("Normalized");
    const SparseColumns W = columnsOf(referenceAffinity(values, 6, 18, 2), 36);
    for (int nlhs : {0, 1}) {
        host::Result plain = pixelGraph().call(nlhs, {image.get(), radius.get()});
        ASSERT_EQ(1u, plain.outputs.size());
        expectSameColumns(W, columnsOf(plain.outputs[0].get()));
        host::Result normal = pixelGraph().call(nlhs, {image.get(), radius.get(), form.get()});
        expectSameColumns(normalizedOf(W), columnsOf(normal.outputs[0].get()));
    }
}

TEST(PixelGraph, RejectsWhatItCannotRead) {
    host::Array image = host::doubles(2, 6), radius = host::scalar(1.0), number = host::scalar(1.0);
    host::Array other = textArray("laplacian"), longer = textArray("normalizedandmore"),
                logical = host::create(mxLOGICAL_CLASS, {2, 6});
    const struct {
        int nlhs;
        std::vector<const mxArray*> inputs;
        const char* reason;
        std::string message;
    } cases[] = {
        {1, {image.get()}, "nargin", "pixelGraph needs at least 2 inputs: image and radius.\n"},
        {3, {image.get(), radius.get()}, "nargout", "pixelGraph returns at most two outputs.\n"},
        {1,
         {logical.get(), radius.get()},
         "class",
         "image should be a real dense numeric array: double, single or an integer class.\n"},
        {1, {image.get(), radius.get(), other.get()}, "value", "form should be 'normalized'.\n"},
        {1, {image.get(), radius.get(), longer.get()}, "value", "form should be 'normalized'.\n"},
        {1, {image.get(), radius.get(), number.get()}, "value", "form should be 'normalized'.\n"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(rejection("pixelGraph", c.reason, c.message),
                  callRejection(pixelGraph(), c.nlhs, c.inputs));
}

// Radius 0 makes no features: an image whose features alone would need 28.6 GB gives
// an n x n matrix with nothing stored at once (its column starts are the output).
TEST(PixelGraph, RadiusZeroNeedsNoWorkSpace) {
    host::Array image = host::createUnbacked(mxUINT8_CLASS, {2000, 3000, 3});
    host::Array zero = host::scalar(0.0);
    host::Result result = pixelGraph().call(1, {image.get(), zero.get()});
    const mxArray* W = result.outputs[0].get();
    ASSERT_TRUE(W != nullptr);
    EXPECT_EQ(6000000u, mxGetN(W));
    EXPECT_EQ(0u, mxGetJc_730(W)[6000000]);
}

// An interrupt in a call on 8 threads ends it with everything it created freed: the
// workers never poll, the calling thread does between its blocks. The polls before
// the blocks of the features, the count and the fill are certain; later ones depend
// on how many blocks the calling thread takes, so each either ends the call or comes
// after its last poll.
TEST(PixelGraph, AnInterruptOnEightThreadsFreesEverything) {
#if defined(_WIN32)
    GTEST_SKIP() << "the Windows modules find no interrupt query under wine (see interrupt_test)";
#endif
    // 256 grid rows of features, then about 200 blocks a pass.
    std::vector<double> values = randomPixels(256 * 768, 255.0, 8);
    values[100] = std::nan("");
    host::Array image = host::doubles(256, 768, values), radius = host::scalar(3.0),
                form = textArray("normalized");
    ScopedEnvironment threads("MEXTOOLBOX_THREADS", "8");
    const struct {
        const char* module;
        int nlhs;
        std::vector<const mxArray*> inputs;
    } cases[] = {{"pixelGraph", 2, {image.get(), radius.get(), form.get()}},
                 {"pixelAffinity", 3, {image.get(), radius.get()}}};
    for (const auto& c : cases) {
        const host::Module& module = loadModule(c.module);
        const std::size_t arrays = host::liveArrays(), blocks = host::liveBlocks();
        int interrupted = 0;
        for (std::size_t at : {std::size_t(0), std::size_t(1), std::size_t(2), std::size_t(40)}) {
            SCOPED_TRACE(testing::Message() << c.module << " at poll " << at);
            host::interruptAfterPolls(at);
            try {
                module.call(c.nlhs, c.inputs);
                EXPECT_LE(host::pollsOfLastCall(), at);
            } catch (const host::Interrupted&) {
                ++interrupted;
            }
            EXPECT_EQ(arrays, host::liveArrays());
            EXPECT_EQ(blocks, host::liveBlocks());
        }
        EXPECT_GE(interrupted, 3);
    }
}

}  // namespace
