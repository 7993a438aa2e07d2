// pixelSegments in the stand-in host: its embedding has the bits of spectralEmbedding on
// pixelGraph's normalised matrix, labels and embedding do not depend on the thread
// count, hostile sizes are refused before any work, and Ctrl-C at any poll abandons the
// call with everything freed.
#include "affinityReference.h"
#include "moduleTest.h"

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

namespace {

const host::Module& pixelSegments() { return loadModule("pixelSegments"); }

// An H x W x 3 uint8 picture: smooth shading with a brighter disc and a darker band.
host::Array picture(std::size_t H, std::size_t W) {
    host::Array image = host::create(mxUINT8_CLASS, {H, W, 3});
    auto* pixels = static_cast<std::uint8_t*>(mxGetData(image.get()));
    for (std::size_t p = 0; p < 3; ++p)
        for (std::size_t c = 0; c < W; ++c)
            for (std::size_t r = 0; r < H; ++r) {
                const double dr = r - 0.4 * H, dc = c - 0.6 * W;
                double v = 40.0 + 0.5 * r + 0.3 * c + 30.0 * p;
                if (dr * dr + dc * dc < 0.05 * H * W) v += 90.0;
                if (r > 0.75 * H) v -= 35.0;
                pixels[r + H * c + H * W * p] = static_cast<std::uint8_t>(v);
            }
    return image;
}

// The embedding is spectralEmbedding's on pixelGraph's N, bit for bit, at the default
// tolerance and radius and at others; the labels and embedding are the same at 1, 2, 3
// and 8 threads, and the labels are 1..k by first appearance.
TEST(PixelSegments, EmbeddingOfTheModulesAndLabelsAtAnyThreadCount) {
    const std::size_t H = 72, W = 96, n = H * W;
    host::Array image = picture(H, W);
    host::Array k = host::scalar(4), normalized = textArray("normalized"), imageSize = textArray("ImageSize"),
                size = host::doubles(1, 2, {double(H), double(W)}), radiusName = textArray("Radius"),
                toleranceName = textArray("Tolerance");
    const struct {
        double radius, tolerance;
        bool given;
    } cases[] = {{3, 5e-3, false}, {2, 1e-3, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "radius " << c.radius << ", tolerance " << c.tolerance);
        host::Array radius = host::scalar(c.radius), tolerance = host::scalar(c.tolerance);
        host::Result graph = loadModule("pixelGraph").call(1, {image.get(), radius.get(), normalized.get()});
        host::Result embedding = loadModule("spectralEmbedding")
                                     .call(1, {graph.outputs[0].get(), k.get(), imageSize.get(), size.get(),
                                               toleranceName.get(), tolerance.get()});
        std::vector<const mxArray*> inputs{image.get(), k.get()};
        if (c.given)
            inputs.insert(inputs.end(),
                          {radiusName.get(), radius.get(), toleranceName.get(), tolerance.get()});
        host::Result one = pixelSegments().call(2, inputs);
        EXPECT_EQ("", one.printed);
        EXPECT_EQ((std::vector<std::size_t>{H, W}), host::dims(one.outputs[0].get()));
        EXPECT_TRUE(sameBits(host::values(embedding.outputs[0].get()), host::values(one.outputs[1].get())));
        const std::vector<double> labels = host::values(one.outputs[0].get());
        double seen = 0.0;
        for (double label : labels) {
            ASSERT_TRUE(label >= 1.0 && label <= seen + 1.0) << "label " << label << " after " << seen;
            seen = std::max(seen, label);
        }
        EXPECT_EQ(4.0, seen);
        for (const char* count : {"2", "3", "8"}) {
            ScopedEnvironment threads("MEXTOOLBOX_THREADS", count);
            host::Result again = pixelSegments().call(2, inputs);
            EXPECT_TRUE(sameBits(labels, host::values(again.outputs[0].get()))) << count << " threads";
            EXPECT_TRUE(sameBits(host::values(one.outputs[1].get()), host::values(again.outputs[1].get())))
                << count << " threads";
        }
    }
    EXPECT_EQ(n, host::values(pixelSegments().call(1, {image.get(), k.get()}).outputs[0].get()).size());
}

TEST(PixelSegments, RefusesBeforeAnyWork) {
    host::Array image = picture(6, 8), k = host::scalar(2), radius = textArray("Radius"),
                tolerance = textArray("tolerance"), other = textArray("Sigma"), half = host::scalar(0.5),
                two = host::scalar(2.0), grey2 = host::create(mxDOUBLE_CLASS, {4, 4, 2}),
                int16 = host::create(mxINT16_CLASS, {4, 4}), logical = host::create(mxLOGICAL_CLASS, {4, 4}),
                above = host::doubles(2, 2, {0.5, 1.5, 0, 1});
    // Features alone would need 28.6 GB: refused by the memory check, nothing read.
    host::Array huge = host::createUnbacked(mxUINT8_CLASS, {26754, 26754, 3});
    const struct {
        int nlhs;
        std::vector<const mxArray*> inputs;
        const char* reason;
        std::string message;
    } cases[] = {
        {1, {image.get()}, "nargin", "pixelSegments needs at least 2 inputs: image and k.\n"},
        {3, {image.get(), k.get()}, "nargout", "pixelSegments returns at most two outputs.\n"},
        {1,
         {image.get(), k.get(), radius.get()},
         "value",
         "options come in pairs: 'Radius' or 'Tolerance', each with its value.\n"},
        {1,
         {image.get(), k.get(), half.get(), half.get()},
         "value",
         "option names are 'Radius' and 'Tolerance', given as text.\n"},
        {1,
         {image.get(), k.get(), radius.get(), half.get()},
         "value",
         "'Radius' should be a whole number, 0 or more.\n"},
        {1,
         {image.get(), k.get(), tolerance.get(), two.get()},
         "value",
         "'Tolerance' should be a number above 0 and below 1.\n"},
        {1,
         {image.get(), k.get(), other.get(), two.get()},
         "value",
         "unknown option 'Sigma': the options are 'Radius' and 'Tolerance'.\n"},
        {1,
         {grey2.get(), k.get()},
         "size",
         "image should be H-by-W-by-3 (colour) or H-by-W (grey); it is 4-by-4-by-2.\n"},
        {1,
         {int16.get(), k.get()},
         "class",
         "image should be of class uint8, uint16, single or double; it is int16.\n"},
        {1,
         {logical.get(), k.get()},
         "class",
         "image should be of class uint8, uint16, single or double; it is logical.\n"},
        {1,
         {above.get(), k.get()},
         "value",
         "a double image should hold values in [0, 1] (as im2double gives them); it holds values outside, or "
         "NaN. "
         "For values in 0..255 pass uint8(image) or image / 255.\n"},
        {1,
         {image.get(), half.get()},
         "value",
         "k should be a whole number from 1 to the number of pixels, 48.\n"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(rejection("pixelSegments", c.reason, c.message),
                  callRejection(pixelSegments(), c.nlhs, c.inputs));
    const Rejection refusal = callRejection(pixelSegments(), 1, {huge.get(), k.get()});
    EXPECT_EQ("mextoolbox:pixelSegments:memory", refusal.identifier) << refusal;
}

// Ctrl-C at any poll, with and without threads: the call ends with every array and
// block it made freed. On one thread each poll is certain; with workers the calling
// thread polls as often as it waits, so a late stop either ends the call or comes
// after its last poll.
TEST(PixelSegments, InterruptAtAnyPollFreesEverything) {
#if defined(_WIN32)
    GTEST_SKIP() << "the Windows modules find no interrupt query under wine (see interrupt_test)";
#endif
    host::Array image = picture(64, 80), k = host::scalar(3);
    const std::vector<const mxArray*> inputs = {image.get(), k.get()};
    host::Result whole = pixelSegments().call(2, inputs);
    const std::size_t polls = host::pollsOfLastCall();
    EXPECT_GE(polls, 50u);
    for (const char* count : {"1", "8"}) {
        ScopedEnvironment threads("MEXTOOLBOX_THREADS", count);
        const std::size_t arrays = host::liveArrays(), blocks = host::liveBlocks();
        int interrupted = 0;
        for (std::size_t at : {std::size_t(0), polls / 4, polls / 2, polls - 1}) {
            SCOPED_TRACE(testing::Message() << count << " threads, poll " << at);
            host::interruptAfterPolls(at);
            try {
                pixelSegments().call(2, inputs);
                EXPECT_LE(host::pollsOfLastCall(), at);
            } catch (const host::Interrupted&) {
                ++interrupted;
            }
            EXPECT_EQ(arrays, host::liveArrays());
            EXPECT_EQ(blocks, host::liveBlocks());
        }
        EXPECT_GE(interrupted, std::string(count) == "1" ? 4 : 1);
    }
    host::interruptAfterPolls(polls);
    host::Result again = pixelSegments().call(2, inputs);
    EXPECT_TRUE(sameBits(host::values(whole.outputs[0].get()), host::values(again.outputs[0].get())));
}

}  // namespace
