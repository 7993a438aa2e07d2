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
#include <condition_variable>
#include <chrono>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <mutex>
#include <thread>
#include <type_traits>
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

// A team of threads for one call: the calling thread (thread 0) and up to count - 1
// workers, started once and joined when the team goes out of scope, so that a core
// that hands out blocks many times (a factorisation's steps) starts its threads once.
//
// forEachBlock(blocks, task) runs task(block, thread) for every block in [0, blocks);
// `thread` < count indexes scratch made for each thread. Blocks are handed out in
// increasing order. The calling thread takes blocks too; it calls work.pollStop()
// after each of its blocks, and every 2 ms while it waits for the workers' last ones,
// so a stop is seen as soon as with one thread; with workers it also polls before the
// blocks. When that or any task throws, no further block is taken, the round ends when
// every thread has finished its block, and the first exception is rethrown on the
// calling thread. A team of one runs the blocks on the calling thread, polling after
// each.
//
// Starting and waking threads is slow next to a short round: tens of microseconds to
// start each on a virtual machine, and on a busy machine a new thread may wait for a
// scheduler tick (about 4 ms) before it first runs. So the calling thread starts every
// worker itself (a worker that started the others would have to wait for its own
// first turn before theirs could begin), a round does not wait for workers that are
// not running yet, and a core makes the team before its scratch; between rounds a worker watches for the next
// one for a while (spinWait) before it sleeps, since a factorisation's rounds come every few hundred
// microseconds. It watches with yields, not a busy loop: on a loaded machine a busy worker would hold a
// processor that a thread with work needs.
class Team {
public:
    Team(unsigned count, const CoreWork& work) : work_(work) {
        if (count <= 1) return;
        workers_.resize(count - 1);
        for (std::size_t t = 0; t < workers_.size(); ++t) {
            try {
                workers_[t] = std::thread([this, t] { serve(static_cast<unsigned>(t) + 1); });
            } catch (...) {
                // The system refused a thread: those started do the work (the calling
                // thread alone when none is).
                workers_.resize(t);
                break;
            }
        }
    }
    Team(const Team&) = delete;
    Team& operator=(const Team&) = delete;
    ~Team() {
        {
            std::lock_guard<std::mutex> hold(lock_);
            quit_.store(true);
        }
        wake_.notify_all();
        for (std::thread& worker : workers_)
            if (worker.joinable()) worker.join();
    }

    // Threads a round may use, the calling thread among them: a task's `thread` is below
    // this, so scratch made for each thread is indexed by it.
    unsigned size() const { return static_cast<unsigned>(workers_.size()) + 1; }

    template <typename Task>
    void forEachBlock(std::size_t blocks, Task&& task) {
        if (workers_.empty() || blocks <= 1) {
            for (std::size_t block = 0; block < blocks; ++block) {
                task(block, 0u);
                work_.pollStop();
            }
            return;
        }
        work_.pollStop();  // no block is handed out in a call already stopped
        using Plain = typename std::remove_reference<Task>::type;
        task_ = const_cast<void*>(static_cast<const void*>(&task));
        run_ = [](void* object, std::size_t block, unsigned thread) {
            (*static_cast<Plain*>(object))(block, thread);
        };
        blocks_ = blocks;
        next_.store(0);
        stop_.store(false);
        failure_ = nullptr;
        {
            std::lock_guard<std::mutex> hold(lock_);
            open_.store(++round_);  // publishes the round's task to the workers
        }
        wake_.notify_all();
        try {
            takeBlocks(0);
        } catch (...) {
            fail(std::current_exception());
        }
        // The round closes: no worker enters it from here on, and those inside finish
        // their last blocks. (Yield and a clock, not a timed wait: a condition
        // variable's timed wait needs a glibc newer than the MATLAB modules may import.)
        open_.store(0);
        auto lastPoll = std::chrono::steady_clock::now();
        while (inside_.load() > 0) {
            std::this_thread::yield();
            const auto now = std::chrono::steady_clock::now();
            if (stop_.load() || now - lastPoll < std::chrono::milliseconds(2)) continue;
            lastPoll = now;
            try {
                work_.pollStop();
            } catch (...) {
                fail(std::current_exception());
            }
        }
        std::exception_ptr failure;
        {
            std::lock_guard<std::mutex> hold(lock_);
            failure = failure_;
            failure_ = nullptr;
        }
        if (failure) std::rethrow_exception(failure);
    }

private:
    // How long a worker watches for the next round before it sleeps.
    static constexpr std::chrono::microseconds spinWait{200};

    void takeBlocks(unsigned thread) {
        for (;;) {
            if (stop_.load(std::memory_order_relaxed)) break;
            const std::size_t block = next_.fetch_add(1);
            if (block >= blocks_) break;
            if (thread == 0) {
                run_(task_, block, 0u);
                work_.pollStop();
            } else {
                run_(task_, block, thread);
            }
        }
    }

    void fail(std::exception_ptr error) {
        std::lock_guard<std::mutex> hold(lock_);
        if (!failure_) failure_ = error;
        stop_.store(true);
    }

    // Rounds are numbered from 1; open_ holds the number of the round open to workers,
    // 0 between rounds. A worker counts itself in inside_ before it looks, so that the
    // calling thread, once it has closed the round and seen inside_ at 0, knows that
    // no worker still uses the round's task.
    void serve(unsigned thread) {
        unsigned long seen = 0;
        const auto ready = [&] {
            const unsigned long round = open_.load();
            return quit_.load() || (round != 0 && round != seen);
        };
        for (;;) {
            const auto since = std::chrono::steady_clock::now();
            for (int spins = 0; !ready(); ++spins) {
                std::this_thread::yield();
                if (spins % 16 == 15 && std::chrono::steady_clock::now() - since > spinWait) {
                    std::unique_lock<std::mutex> hold(lock_);
                    wake_.wait(hold, ready);
                }
            }
            if (quit_.load()) return;
            inside_.fetch_add(1);
            const unsigned long round = open_.load();
            if (round != 0 && round != seen) {
                seen = round;
                try {
                    takeBlocks(thread);
                } catch (...) {
                    fail(std::current_exception());
                }
            }
            inside_.fetch_sub(1);
        }
    }

    const CoreWork& work_;
    std::vector<std::thread> workers_;
    std::mutex lock_;  // guards failure_, and the sleepers' wait
    std::condition_variable wake_;
    unsigned long round_ = 0;  // the calling thread's count of rounds
    std::atomic<unsigned long> open_{0};
    std::atomic<bool> quit_{false};
    std::atomic<unsigned> inside_{0};
    void* task_ = nullptr;
    void (*run_)(void*, std::size_t, unsigned) = nullptr;
    std::size_t blocks_ = 0;
    std::atomic<std::size_t> next_{0};
    std::atomic<bool> stop_{false};
    std::exception_ptr failure_;
};

// One round of blocks on a team of `count` threads made for it (see Team): for a core
// that hands out blocks once per call. With count 1 no thread is started.
template <typename Task>
void forEachBlock(unsigned count, std::size_t blocks, const CoreWork& work, Task&& task) {
    Team team(blocks < count ? static_cast<unsigned>(std::max<std::size_t>(blocks, 1)) : count, work);
    team.forEachBlock(blocks, task);
}

}  // namespace threads
