// spectralEmbedding in the stand-in host: the pairs it returns meet their residuals
// and are orthonormal, the bits do not depend on the thread count, and Ctrl-C at any
// poll abandons the call with everything freed.
#include "moduleTest.h"

#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

// The normalised affinity of a smooth H x W image with a darker block, linking each
// pixel with its 8 neighbours: dense column-major, symmetric to the bit.
std::vector<double> pixelGraph(std::size_t H, std::size_t W) {
    const std::size_t n = H * W;
    // Maps a column-major pixel index to a brightness: row is pixel % H, column is pixel / H. The
    // strict bounds make the block rows 5 to 11 and columns 7 to 17, flat at 0.05 * 40 = 2.
    // Outside it brightness rises by 0.15 per row and 0.1 per column, so both grids used here need
    // more than 12 rows and 18 columns to surround the block.
    auto value = [&](std::size_t pixel) {
        const double r = static_cast<double>(pixel % H), c = static_cast<double>(pixel / H);
        const bool block = r > 4 && r < 12 && c > 6 && c < 18;
        return 0.05 * (block ? 40.0 : 100.0 + 3.0 * r + 2.0 * c);
    };
    std::vector<double> A(n * n, 0.0), degree(n, 0.0);
    for (std::size_t j = 0; j < n; ++j)
        for (std::size_t i = 0; i < n; ++i) {
            // The casts come before the subtraction because unsigned differences would wrap for a
            // neighbour above or to the left.
            const long dr = static_cast<long>(i % H) - static_cast<long>(j % H);
            const long dc = static_cast<long>(i / H) - static_cast<long>(j / H);
            // Leaves the diagonal and all pairs further than one step apart at zero, so no pixel
            // links to itself.
            if (i == j || std::labs(dr) > 1 || std::labs(dc) > 1) continue;
            const double d = value(i) - value(j);
            // Swapping i and j only flips the sign of d, so both entries get the same bits. From
            // row 4 to row 5 in column 7 the values are 6.3 and 2, giving exp(-18.49), about 9e-9:
            // a weak link, but still positive, which keeps the graph connected.
            A[i + j * n] = std::exp(-(d * d));
        }
    // Column sums serve as row sums because A is symmetric. Each pixel has a neighbour with
    // positive weight, so no degree is zero when its root is divided by below.
    for (std::size_t j = 0; j < n; ++j)
        for (std::size_t i = 0; i < n; ++i) degree[j] = degree[j] + A[i + j * n];
    // The two reciprocal roots are multiplied together first. That product does not depend on
    // their order, so entries (i, j) and (j, i) round alike; scaling by one root and then the
    // other could break the symmetry.
    for (std::size_t j = 0; j < n; ++j)
        for (std::size_t i = 0; i < n; ++i)
            A[i + j * n] = A[i + j * n] * ((1.0 / std::sqrt(degree[i])) * (1.0 / std::sqrt(degree[j])));
    return A;
}

// Holds the thread count in the environment for one scope. The variable is removed at the end, not
// set back to an earlier value.
class Threads {
public:
    explicit Threads(const char* count) { setenv("MEXTOOLBOX_THREADS", count, 1); }
    ~Threads() { unsetenv("MEXTOOLBOX_THREADS"); }
};

TEST(SpectralEmbedding, PairsMeetTheirResidualsAtAnyThreadCount) {
    const std::size_t H = 18, W = 24, n = H * W, k = 4;
    const std::vector<double> dense = pixelGraph(H, W);
    host::Array N = host::sparse(n, n, dense);
    host::Array kArray = host::scalar(static_cast<double>(k));
    host::Array tolerance = textArray("Tolerance"), tol = host::scalar(1e-7);
    host::Array sizeName = textArray("imagesize"), size = host::doubles(1, 2, {double(H), double(W)});
    const struct {
        const char* what;
        std::vector<const mxArray*> inputs;
    } cases[] = {
        {"from coarser graphs",
         {N.get(), kArray.get(), tolerance.get(), tol.get(), sizeName.get(), size.get()}},
        {"from the generator's block", {N.get(), kArray.get(), tolerance.get(), tol.get()}},
    };
    const host::Module& module = loadModule("spectralEmbedding");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        host::Result one = module.call(3, c.inputs);
        const std::vector<double> V = host::values(one.outputs[0].get());
        const std::vector<double> lambda = host::values(one.outputs[1].get());
        const std::vector<double> residual = host::values(one.outputs[2].get());
        ASSERT_EQ(V.size(), n * k);
        for (std::size_t q = 0; q < k; ++q) {
            // |N v - lambda v| from the dense matrix, and V'V = I.
            double sum = 0.0;
            // Multiplies by the dense matrix, so the residual is checked independently of the one
            // the module reports.
            for (std::size_t i = 0; i < n; ++i) {
                double Nv = 0.0;
                for (std::size_t j = 0; j < n; ++j) Nv += dense[i + j * n] * V[j + q * n];
                const double d = Nv - lambda[q] * V[i + q * n];
                sum += d * d;
            }
            // The factor 1 + 1e-6 leaves room for rounding in this recomputation.
            EXPECT_LE(std::sqrt(sum), 1e-7 * (1 + 1e-6));
            EXPECT_NEAR(std::sqrt(sum), residual[q], 1e-12);
            if (q > 0) {
                EXPECT_GE(lambda[q - 1], lambda[q]);
            }
            for (std::size_t p = 0; p <= q; ++p) {
                double dot = 0.0;
                for (std::size_t i = 0; i < n; ++i) dot += V[i + p * n] * V[i + q * n];
                EXPECT_NEAR(dot, p == q ? 1.0 : 0.0, 1e-12);
            }
        }
        // The top eigenvalue of a normalised connected graph is 1.
        EXPECT_NEAR(lambda[0], 1.0, 1e-7);
        for (const char* count : {"2", "3", "8"}) {
            Threads threads(count);
            host::Result again = module.call(3, c.inputs);
            for (int slot = 0; slot < 3; ++slot)
                EXPECT_TRUE(
                    sameBits(host::values(one.outputs[slot].get()), host::values(again.outputs[slot].get())))
                    << "at " << count << " threads, output " << slot + 1;
        }
    }
}

TEST(SpectralEmbedding, InterruptAtAnyPollFreesEverything) {
#if defined(_WIN32)
    GTEST_SKIP() << "the Windows modules find no interrupt query under wine (see interrupt_test)";
#endif
    const std::size_t H = 16, W = 20;
    host::Array N = host::sparse(H * W, H * W, pixelGraph(H, W));
    host::Array kArray = host::scalar(3.0);
    host::Array sizeName = textArray("ImageSize"), size = host::doubles(1, 2, {double(H), double(W)});
    const std::vector<const mxArray*> inputs = {N.get(), kArray.get(), sizeName.get(), size.get()};
    const host::Module& module = loadModule("spectralEmbedding");
    host::Result whole = module.call(2, inputs);
    const std::size_t polls = host::pollsOfLastCall();
    EXPECT_GE(polls, 10u);
    // Counted while the outputs of the first call are still alive, so an abandoned call must
    // return to exactly these numbers.
    const std::size_t arrays = host::liveArrays(), blocks = host::liveBlocks();
    // With 10 polls the stops are 0, 3, 5 and 9; the last one interrupts at the final poll.
    for (std::size_t at : {std::size_t(0), polls / 3, polls / 2, polls - 1}) {
        host::interruptAfterPolls(at);
        EXPECT_THROW(module.call(2, inputs), host::Interrupted) << "at poll " << at;
        EXPECT_EQ(arrays, host::liveArrays()) << "at poll " << at;
        EXPECT_EQ(blocks, host::liveBlocks()) << "at poll " << at;
    }
    // Allows as many polls as a full call makes, so this call finishes, and its matching bits show
    // that the abandoned calls left nothing behind that changes the result.
    host::interruptAfterPolls(polls);
    host::Result again = module.call(2, inputs);
    EXPECT_TRUE(sameBits(host::values(whole.outputs[0].get()), host::values(again.outputs[0].get())));
}

}  // namespace
