// Interrupts (the host's Ctrl-C) in the modules that run long: each polls between
// blocks of work, and an interrupt at any poll abandons the call with everything it
// created freed (AddressSanitizer reports any block left behind at exit). The modules
// find the host's utIsInterruptPending at run time, in the stand-in libut that this
// test links, which answers true from a chosen poll on. Built again without libut
// (HOST_WITHOUT_UT), as a MATLAB without the call: the modules load and run to the end.
#include "moduleTest.h"

#include <functional>
#include <random>

namespace {

host::Array randomDoubles(std::size_t rows, std::size_t cols, double scale, unsigned seed) {
    std::mt19937 generator(seed);
    std::uniform_real_distribution<double> value(0.0, scale);
    std::vector<double> values(rows * cols);
    for (double& v : values) v = value(generator);
    return host::doubles(rows, cols, values);
}

// The modules that poll, on the inputs the tests call them with.
struct PollingCall {
    const char* module;
    const char* path;  // MEXTOOLBOX_SIMD
    int nlhs;
    std::vector<const mxArray*> inputs;
    std::size_t leastPolls;  // a poll per block of work: tile pass, step, grid row
};

#if !defined(HOST_WITHOUT_UT)

// The factor, pivots and rank of lrk_hist or lrk_hist_pair (split given) of X.
std::vector<host::Array> factorOf(const std::vector<const mxArray*>& inputs) {
    host::Result result = loadModule(inputs.size() > 4 ? "lrk_hist_pair" : "lrk_hist").call(2, inputs);
    std::vector<host::Array> outputs;
    outputs.push_back(std::move(result.outputs[0]));
    outputs.push_back(std::move(result.outputs[1]));
    return outputs;
}

TEST(Interrupt, EveryPollingModuleStopsAndFreesEverything) {
    host::Array X = randomDoubles(16, 300, 1.0, 1), Y = randomDoubles(16, 70, 1.0, 2);
    host::Array image = randomDoubles(24, 3 * 20, 255.0, 3);
    host::Array gamma = host::scalar(0.7), eta = host::scalar(0.0), rank = host::scalar(40.0),
                split = host::scalar(6.0);
    host::Array radius = host::scalar(2.0);
    const std::vector<host::Array> factor = factorOf({X.get(), gamma.get(), eta.get(), rank.get()});
    const std::vector<host::Array> pairFactor =
        factorOf({X.get(), gamma.get(), eta.get(), rank.get(), split.get()});
    const PollingCall cases[] = {
        {"hist_kernel", "avx512", 1, {X.get(), gamma.get()}, 75},
        {"hist_kernel", "avx512", 1, {X.get(), gamma.get(), Y.get()}, 18},
        {"lrk_hist", "avx512", 4, {X.get(), gamma.get(), eta.get(), rank.get()}, 20},
        {"lrk_hist_pair", "avx512", 4, {X.get(), gamma.get(), eta.get(), rank.get(), split.get()}, 20},
        {"hist_distance", "avx512", 1, {X.get()}, 75},
        {"hist_distance", "avx512", 1, {X.get(), Y.get()}, 18},
        {"hist_gamma", "avx512", 1, {X.get()}, 75},
        {"lrk_hist_extend",
         "avx512",
         1,
         {Y.get(), X.get(), gamma.get(), factor[0].get(), factor[1].get()},
         2},
        {"lrk_hist_pair_extend",
         "avx512",
         1,
         {Y.get(), X.get(), gamma.get(), pairFactor[0].get(), pairFactor[1].get(), split.get()},
         2},
        {"pixelAffinity", "avx512", 3, {image.get(), radius.get()}, 20},
        {"pixelGraph", "avx512", 2, {image.get(), radius.get()}, 20},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << c.module << " on path " << c.path << " with " << c.inputs.size() << " inputs");
        SimdPath path(c.path);
        const host::Module& module = loadModule(c.module);
        host::Result whole = module.call(c.nlhs, c.inputs);
        const std::size_t polls = host::pollsOfLastCall();
        EXPECT_GE(polls, c.leastPolls);
        const std::size_t arrays = host::liveArrays(), blocks = host::liveBlocks();
        for (std::size_t at : {std::size_t(0), polls / 2, polls - 1}) {
            host::interruptAfterPolls(at);
            EXPECT_THROW(module.call(c.nlhs, c.inputs), host::Interrupted) << "at poll " << at;
            EXPECT_EQ(at + 1, host::pollsOfLastCall());
            EXPECT_EQ(arrays, host::liveArrays()) << "at poll " << at;
            EXPECT_EQ(blocks, host::liveBlocks()) << "at poll " << at;
        }
        // An interrupt asked for past the last poll never comes; the call is the same.
        host::interruptAfterPolls(polls);
        host::Result again = module.call(c.nlhs, c.inputs);
        for (int slot = 0; slot < c.nlhs; ++slot)
            EXPECT_TRUE(
                sameBits(host::values(whole.outputs[slot].get()), host::values(again.outputs[slot].get())));
        // Without a request no call is interrupted.
        EXPECT_NO_THROW(module.call(c.nlhs, c.inputs));
    }
}

// With worker threads only the calling thread polls; a stop there ends the call after
// every worker has stopped, with everything freed and the host's state as before. The
// number of polls depends on how the threads share the blocks, so the stops are asked
// for at the first polls, which every such call makes.
TEST(Interrupt, ThreadedCallsStopAndFreeEverything) {
    host::Array X = randomDoubles(64, 1200, 1.0, 4), Y = randomDoubles(64, 2000, 1.0, 5);
    host::Array gamma = host::scalar(0.3), eta = host::scalar(0.0), rank = host::scalar(40.0),
                split = host::scalar(20.0);
    const std::vector<host::Array> factor = factorOf({X.get(), gamma.get(), eta.get(), rank.get()});
    const struct {
        const char* module;
        int nlhs;
        std::vector<const mxArray*> inputs;
    } cases[] = {
        {"hist_kernel", 1, {X.get(), gamma.get()}},
        {"hist_kernel", 1, {X.get(), gamma.get(), Y.get()}},
        {"hist_distance", 1, {X.get(), Y.get()}},
        {"hist_gamma", 1, {Y.get()}},
        {"lrk_hist", 4, {X.get(), gamma.get(), eta.get(), rank.get()}},
        {"lrk_hist_pair", 4, {X.get(), gamma.get(), eta.get(), rank.get(), split.get()}},
        {"lrk_hist_extend", 1, {Y.get(), X.get(), gamma.get(), factor[0].get(), factor[1].get()}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.module);
        const host::Module& module = loadModule(c.module);
        host::Result single = module.call(c.nlhs, c.inputs);
        setenv("MEXTOOLBOX_THREADS", "3", 1);
        host::Result threaded = module.call(c.nlhs, c.inputs);
        for (int slot = 0; slot < c.nlhs; ++slot)
            EXPECT_TRUE(sameBits(host::values(single.outputs[slot].get()),
                                 host::values(threaded.outputs[slot].get())));
        const std::size_t arrays = host::liveArrays(), blocks = host::liveBlocks();
        for (std::size_t at : {std::size_t(0), std::size_t(1)}) {
            host::interruptAfterPolls(at);
            EXPECT_THROW(module.call(c.nlhs, c.inputs), host::Interrupted) << "at poll " << at;
            EXPECT_EQ(at + 1, host::pollsOfLastCall());
            EXPECT_EQ(arrays, host::liveArrays()) << "at poll " << at;
            EXPECT_EQ(blocks, host::liveBlocks()) << "at poll " << at;
        }
        unsetenv("MEXTOOLBOX_THREADS");
    }
}

#else

TEST(Interrupt, WithoutLibutEveryCallRunsToItsEnd) {
    host::Array X = randomDoubles(16, 300, 1.0, 1), gamma = host::scalar(0.7), eta = host::scalar(0.0);
    host::Array rank = host::scalar(40.0), split = host::scalar(6.0);
    host::Array image = randomDoubles(24, 3 * 20, 255.0, 3), radius = host::scalar(2.0);
    const PollingCall cases[] = {
        {"hist_kernel", "avx512", 1, {X.get(), gamma.get()}, 0},
        {"lrk_hist", "avx512", 4, {X.get(), gamma.get(), eta.get(), rank.get()}, 0},
        {"lrk_hist_pair", "avx512", 4, {X.get(), gamma.get(), eta.get(), rank.get(), split.get()}, 0},
        {"pixelAffinity", "plain", 3, {image.get(), radius.get()}, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.module);
        SimdPath path(c.path);
        const host::Module& module = loadModule(c.module);
        host::Result whole = module.call(c.nlhs, c.inputs);
        // Asked to interrupt at the first poll: no module asks, so none is stopped.
        host::interruptAfterPolls(0);
        host::Result again;
        ASSERT_NO_THROW(again = module.call(c.nlhs, c.inputs));
        EXPECT_EQ(0u, host::pollsOfLastCall());
        for (int slot = 0; slot < c.nlhs; ++slot)
            EXPECT_TRUE(
                sameBits(host::values(whole.outputs[slot].get()), host::values(again.outputs[slot].get())));
    }
}

#endif

}  // namespace
