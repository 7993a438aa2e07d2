// A module for the tests only (no part of the toolbox): runs threads::forEachBlock in
// a module file, as a module's core would, so that the tests see worker threads
// started, joined and failing inside a module loaded by the host (on Windows, a DLL
// with its own static C++ runtime and winpthreads).
//
//   [squares, overlapped] = threads_probe(blocks, failingBlock, waitSeconds)
//
// squares(k) = (k-1)^2, each computed by the thread that took block k-1; overlapped is
// 1 when blocks 0 and 1 ran at the same time (each waits up to waitSeconds for the
// other), so more than one thread worked. A task throws at block failingBlock (-1: none), and the
// entry raises the host's error with that exception's text.
#include "coreWork.h"
#include "mexhost.h"
#include "threads.h"

#include <atomic>
#include <chrono>
#include <stdexcept>
#include <string>
#include <thread>

extern "C" void mexFunction(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[]) {
    (void)nlhs;
    if (nrhs != 3) mexErrMsgIdAndTxt("mextoolbox:threads_probe:inputs", "threads_probe takes three inputs.");
    const std::size_t blocks = static_cast<std::size_t>(mxGetPr(prhs[0])[0]);
    const double failing = mxGetPr(prhs[1])[0];
    const auto wait = std::chrono::milliseconds(static_cast<long long>(mxGetPr(prhs[2])[0] * 1000));
    plhs[0] = mxCreateDoubleMatrix_700(1, static_cast<int>(blocks), mxREAL);
    plhs[1] = mxCreateDoubleMatrix_700(1, 1, mxREAL);
    double* squares = mxGetPr(plhs[0]);
    std::atomic<int> running{0};  // of blocks 0 and 1
    std::atomic<bool> overlapped{false};
    const CoreWork work = plainCoreWork();
    try {
        threads::forEachBlock(threads::forWork(blocks), blocks, work, [&](std::size_t block, unsigned) {
            if (block < 2) {
                // Whichever of the two sees both inside says so, and both stop waiting.
                ++running;
                const auto until = std::chrono::steady_clock::now() + wait;
                while (!overlapped.load() && std::chrono::steady_clock::now() < until) {
                    if (running.load() >= 2) overlapped = true;
                    std::this_thread::sleep_for(std::chrono::milliseconds(1));
                }
                --running;
            }
            if (static_cast<double>(block) == failing)
                throw std::runtime_error("block " + std::to_string(block) + " failed");
            squares[block] = static_cast<double>(block) * static_cast<double>(block);
        });
    } catch (const std::exception& error) {
        mexErrMsgIdAndTxt("mextoolbox:threads_probe:failed", "%s", error.what());
    }
    mxGetPr(plhs[1])[0] = overlapped ? 1.0 : 0.0;
}
