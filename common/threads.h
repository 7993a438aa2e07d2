// Opt-in worker threads, the same bits at any count.
//
// The environment variable MEXTOOLBOX_THREADS is read at each call:
//   unset, empty or 1   no thread is started (the default);
//   a count n >= 2      n threads, the calling one among them (at most maxThreads);
//   auto                every processor the process may use: its affinity mask, capped
//                       by its cgroup's CPU quota (cgroup v2 cpu.max, v1 cfs quota);
// other values are ignored, as if it were unset.
//
// forEachBlock() hands numbered blocks of work to the threads. A core splits its work so
// that every output element goes through the same operations whichever thread takes
// its block, so the result does not depend on the count. Threads come from the C++
// standard library, are started and joined within the one call, and never call the
// host: only the calling thread polls for Ctrl-C (through CoreWork) and raises errors.
#pragma once

#include "coreWork.h"
#include "settings.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <mutex>
#include <thread>
#include <vector>

#if defined(__linux__)
#include <sched.h>
#endif

namespace threads {

constexpr unsigned maxThreads = 256;

// The processors the process may run on, capped by its cgroup's CPU quota; at least 1.
inline unsigned available() {
    unsigned count = std::thread::hardware_concurrency();
#if defined(__linux__)
    cpu_set_t mask;
    if (sched_getaffinity(0, sizeof mask, &mask) == 0) count = static_cast<unsigned>(CPU_COUNT(&mask));
    // cgroup v2 ("max PERIOD" or "QUOTA PERIOD") and v1 (quota -1 is no limit), for the
    // process's own group; a quota of q microseconds a period p allows ceil(q / p) CPUs.
    auto capBy = [&count](long long quota, long long period) {
        if (quota > 0 && period > 0) {
            const long long cpus = (quota + period - 1) / period;
            if (cpus < static_cast<long long>(count)) count = static_cast<unsigned>(cpus);
        }
    };
    char group[1024] = "";
    if (std::FILE* file = std::fopen("/proc/self/cgroup", "r")) {
        char line[1024];
        while (std::fgets(line, sizeof line, file))
            if (std::strncmp(line, "0::", 3) == 0) {
                std::snprintf(group, sizeof group, "%s", line + 3);
                group[std::strcspn(group, "\n")] = '\0';
            }
        std::fclose(file);
    }
    char path[1200];
    std::snprintf(path, sizeof path, "/sys/fs/cgroup%s/cpu.max", group);
    if (std::FILE* file = std::fopen(path, "r")) {
        char quota[32] = "";
        long long period = 0;
        if (std::fscanf(file, "%31s %lld", quota, &period) == 2 && std::strcmp(quota, "max") != 0)
            capBy(std::atoll(quota), period);
        std::fclose(file);
    }
    long long quota = 0, period = 0;
    if (std::FILE* file = std::fopen("/sys/fs/cgroup/cpu/cpu.cfs_quota_us", "r")) {
        if (std::fscanf(file, "%lld", &quota) != 1) quota = 0;
        std::fclose(file);
    }
    if (std::FILE* file = std::fopen("/sys/fs/cgroup/cpu/cpu.cfs_period_us", "r")) {
        if (std::fscanf(file, "%lld", &period) != 1) period = 0;
        std::fclose(file);
    }
    capBy(quota, period);
#endif
    return std::min(std::max(count, 1u), maxThreads);
}

// The count MEXTOOLBOX_THREADS asks for (1 when unset, empty or not understood).
inline unsigned requested() {
    const char* value = std::getenv("MEXTOOLBOX_THREADS");
    if (value == nullptr || *value == '\0') return 1;
    if (settings::sameWord(value, "auto")) return available();
    char* end = nullptr;
    const long count = std::strtol(value, &end, 10);
    if (end == value || *end != '\0' || count < 1) return 1;
    return count > static_cast<long>(maxThreads) ? maxThreads : static_cast<unsigned>(count);
}

// The threads to use for `blocks` blocks of work: the request, but no more than there
// are blocks, and 1 when the work is too small to pay for starting threads.
inline unsigned forWork(std::size_t blocks, bool largeEnough = true) {
    if (!largeEnough || blocks < 2) return 1;
    const unsigned asked = requested();
    return blocks < asked ? static_cast<unsigned>(blocks) : asked;
}

// Runs task(block, thread) for every block in [0, blocks) on `count` threads; thread 0 is
// the calling one, and `thread` < count indexes scratch the entry made for each. Blocks
// are handed out in increasing order. The calling thread calls work.pollStop() after
// each of its blocks, and every few milliseconds while it waits for the workers to
// finish theirs, so a stop is seen as soon as with one thread. When that or any task
// throws, the other threads take no further block, all are joined, and the first
// exception is rethrown on the calling thread. With count 1 no thread is started; with
// more, the calling thread also polls once before it starts them.
template <typename Task>
void forEachBlock(unsigned count, std::size_t blocks, const CoreWork& work, Task&& task) {
    if (count <= 1 || blocks <= 1) {
        for (std::size_t block = 0; block < blocks; ++block) {
            task(block, 0u);
            work.pollStop();
        }
        return;
    }
    work.pollStop();  // no thread is started for a call already stopped
    std::atomic<std::size_t> next{0};
    std::atomic<bool> stop{false};
    std::exception_ptr failure;
    std::mutex lock;  // guards failure
    std::atomic<unsigned> running{0};  // workers started and not yet done
    auto fail = [&](std::exception_ptr error) {
        std::lock_guard<std::mutex> hold(lock);
        if (!failure) failure = error;
        stop.store(true);
    };
    auto runWorker = [&](unsigned thread) {
        try {
            for (;;) {
                if (stop.load(std::memory_order_relaxed)) break;
                const std::size_t block = next.fetch_add(1);
                if (block >= blocks) break;
                task(block, thread);
            }
        } catch (...) {
            fail(std::current_exception());
        }
        running.fetch_sub(1);
    };
    std::vector<std::thread> workers;
    try {
        workers.reserve(count - 1);
        for (unsigned thread = 1; thread < count; ++thread) {
            running.fetch_add(1);
            try {
                workers.emplace_back(runWorker, thread);
            } catch (...) {
                running.fetch_sub(1);
                throw;
            }
        }
    } catch (...) {
        // Fewer threads than asked (the system refused one): those started do the work.
    }
    try {
        for (;;) {
            if (stop.load(std::memory_order_relaxed)) break;
            const std::size_t block = next.fetch_add(1);
            if (block >= blocks) break;
            task(block, 0u);
            work.pollStop();
        }
    } catch (...) {
        fail(std::current_exception());
    }
    // The workers' last blocks: the calling thread keeps polling until they are done.
    // (A sleep, not a condition variable: its timed wait would need a glibc newer than
    // the MATLAB modules may import.)
    for (bool polling = !stop.load(); running.load() > 0;) {
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        if (!polling || running.load() == 0) continue;
        try {
            work.pollStop();
        } catch (...) {
            fail(std::current_exception());
            polling = false;
        }
    }
    for (std::thread& worker : workers) worker.join();
    if (failure) std::rethrow_exception(failure);
}

}  // namespace threads
