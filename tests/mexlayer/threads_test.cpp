// Worker threads inside a module file (tests/link/threads_probe.cpp), in each build:
// MEXTOOLBOX_THREADS starts them, they are joined within the call, a task's exception
// reaches the host's error call on the calling thread, and without the variable no
// thread is started.
#include "moduleTest.h"

namespace {

const host::Module& probe() {
    static host::Module module(THREADS_PROBE_MODULE);
    return module;
}

TEST(Threads, WorkersShareTheBlocksAndAreJoined) {
    ThreadCount four("4");
    host::Array blocks = host::scalar(64), none = host::scalar(-1), wait = host::scalar(30);
    host::Result result = probe().call(2, {blocks.get(), none.get(), wait.get()});
    std::vector<double> expected;
    for (int k = 0; k < 64; ++k) expected.push_back(double(k) * k);
    EXPECT_TRUE(sameBits(expected, host::values(result.outputs[0].get())));
    EXPECT_EQ(1.0, host::values(result.outputs[1].get())[0]) << "blocks 0 and 1 never ran at the same time";
}

TEST(Threads, AFailingTaskReachesTheErrorCall) {
    ThreadCount four("4");
    host::Array blocks = host::scalar(64), failing = host::scalar(37), wait = host::scalar(30);
    EXPECT_EQ(rejection("threads_probe", "failed", "block 37 failed"),
              callRejection(probe(), 2, {blocks.get(), failing.get(), wait.get()}));
}

TEST(Threads, NoWorkerWithoutTheVariable) {
    unsetenv("MEXTOOLBOX_THREADS");
    host::Array blocks = host::scalar(4), none = host::scalar(-1), wait = host::scalar(0.2);
    // Block 0 waits its 0.2 s for a block 1 that only the same thread would run next.
    host::Result result = probe().call(2, {blocks.get(), none.get(), wait.get()});
    EXPECT_EQ(0.0, host::values(result.outputs[1].get())[0]);
    EXPECT_TRUE(sameBits({0.0, 1.0, 4.0, 9.0}, host::values(result.outputs[0].get())));
}

}  // namespace
