// The host layer's limits on a call: block loops that reach 2^31 - 1, and the memory
// check against a system state laid out in a folder (MEXTOOLBOX_TEST_SYSROOT).
#include "blocks.h"
#include "callMemory.h"
#include "inputs.h"
#include "moduleTest.h"

#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <fstream>

const inputs::Module inputs::thisModule = {"call_limits_test", 1, {}};

namespace {

// The blocks of [0, end) in steps of `step`, from the start and from a few blocks
// before the end: they follow each other, none is longer than the step, the last ends
// at `end`.
TEST(BlockEnd, TilesRangesUpTo2To31WithoutOverflow) {
    const struct {
        int end, step;
    } cases[] = {
        {0, 4},
        {1, 4},
        {8, 4},
        {9, 4},
        {INT_MAX, 4},
        {INT_MAX - 3, 4},
        {INT_MAX - 4, 4},
        {INT_MAX, 256},
        {INT_MAX - 255, 256},
        {INT_MAX, 32768},
        {2147450881, 32768},  // the tile loop that wrapped: 65535 whole tiles and one sample
        {INT_MAX, INT_MAX},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "end " << c.end << ", step " << c.step);
        const long long wholeBlocks = c.end / c.step;
        for (long long start : {0ll, std::max(0ll, wholeBlocks - 3) * c.step}) {
            long long blocks = 0;
            int last = static_cast<int>(start);
            for (int first = static_cast<int>(start), end = 0; first < c.end && blocks < 8; first = end) {
                end = blocks::blockEnd(first, c.step, c.end);
                ASSERT_GT(end, first);
                ASSERT_LE(end - first, c.step);
                ASSERT_EQ(last, first);
                last = end;
                ++blocks;
            }
            if (blocks < 8) {
                EXPECT_EQ(c.end, last) << "from " << start;
            }
            EXPECT_EQ(std::min(8ll, (c.end - start + c.step - 1) / c.step), blocks) << "from " << start;
        }
    }
}

TEST(CallMemory, SizesInPlainUnits) {
    const struct {
        callMemory::Bytes bytes;
        const char* text;
    } cases[] = {
        {0, "0 bytes"},
        {999, "999 bytes"},
        {1000, "1.0 kB"},
        {16928000000ull, "16.9 GB"},
        {5200000000ull, "5.2 GB"},
        {99949999999ull, "99.9 GB"},
        {99950000000ull, "100 GB"},
        {999499999999ull, "999 GB"},
        {999500000000ull, "1.0 TB"},
        {1049999999999ull, "1.0 TB"},
        {1050000000000ull, "1.1 TB"},
        {callMemory::noLimit - 1, "18.4 EB"},
        {callMemory::noLimit, "more than 18.4 EB"},
    };
    for (const auto& c : cases) {
        char text[32];
        callMemory::writeSize(text, sizeof text, c.bytes);
        EXPECT_STREQ(c.text, text) << c.bytes;
    }
    // Products and sums past 2^64 bytes stay too large instead of wrapping.
    EXPECT_EQ(callMemory::noLimit, callMemory::arrayBytes(INT_MAX, INT_MAX, 8));
    EXPECT_EQ(callMemory::noLimit, callMemory::arrayBytes(1ull << 40, 1ull << 40, 8));
    EXPECT_EQ(callMemory::noLimit, callMemory::plus(callMemory::noLimit - 1, 2));
    EXPECT_EQ(8ull * INT_MAX * 2, callMemory::arrayBytes(INT_MAX, 2, 8));
}

// A folder that stands in for "/" while it lives.
class SystemRoot {
public:
    SystemRoot() {
        char pattern[] = "/tmp/call_limits_testXXXXXX";
        root_ = mkdtemp(pattern);
        setenv("MEXTOOLBOX_TEST_SYSROOT", root_.c_str(), 1);
    }
    ~SystemRoot() {
        unsetenv("MEXTOOLBOX_TEST_SYSROOT");
        std::system(("rm -rf '" + root_ + "'").c_str());
    }
    void write(const std::string& path, const std::string& text) const {
        std::system(("mkdir -p \"$(dirname '" + root_ + path + "')\"").c_str());
        std::ofstream(root_ + path) << text;
    }

private:
    std::string root_;
};

Rejection checkOf(callMemory::Bytes outputs, callMemory::Bytes workSpace) {
    try {
        callMemory::requireRoom(outputs, workSpace);
    } catch (const host::Error& error) {
        return {error.identifier(), error.what()};
    }
    return {};
}

Rejection refused(const std::string& message) { return rejection("call_limits_test", "memory", message); }

constexpr callMemory::Bytes GB = 1000000000ull;

TEST(CallMemory, MemAvailableBoundsTheCall) {
    SystemRoot root;
    // (Amounts below 4 GB: a 32-bit process can use no more.)
    root.write("/proc/meminfo",
               "MemTotal:       24000000 kB\nMemFree:        1000 kB\nMemAvailable:    2031250 kB\n");
    EXPECT_EQ(refused("the output needs 16.9 GB; about 2.1 GB are available.\n"), checkOf(16928000000ull, 0));
    EXPECT_EQ(refused("the output and work space need 2.2 GB; about 2.1 GB are available.\n"),
              checkOf(2 * GB, 200000000));
    EXPECT_EQ(Rejection{}, checkOf(2 * GB, 0));
    // Amounts that round to the same text get more digits until they differ.
    EXPECT_EQ(refused("the output needs 2.10 GB; about 2.08 GB are available.\n"), checkOf(2100000000ull, 0));
    EXPECT_EQ(refused("the output needs 2.0801 GB; about 2.0800 GB are available.\n"),
              checkOf(2080100000ull, 0));
    EXPECT_EQ(refused("the output needs 2080000001 bytes; about 2080000000 bytes are available.\n"),
              checkOf(2080000001ull, 0));
    // Small calls are not checked at all; sizes past 2^64 bytes are refused plainly.
    root.write("/proc/meminfo", "MemAvailable:          0 kB\n");
    EXPECT_EQ(Rejection{}, checkOf(1000, 1000));
    EXPECT_EQ(refused("the output needs more than 18.4 EB; about 0 bytes are available.\n"),
              checkOf(callMemory::arrayBytes(INT_MAX, INT_MAX, 8), 0));
    // Unreadable state is no limit.
    root.write("/proc/meminfo", "nothing of use\n");
    EXPECT_EQ(Rejection{}, checkOf(3 * GB, 0));
}

TEST(CallMemory, CgroupLimitsLessUseUpTheTree) {
    const struct {
        const char* cgroupFile;
        const char* folder;  // under /sys/fs/cgroup
        const char* limitFile;
        const char* useFile;
        const char* inactive;
        const char* none;  // how the files say "no limit"
    } layouts[] = {
        {"0::/user.slice/job\n", "", "memory.max", "memory.current", "inactive_file", "max\n"},
        {"5:cpu,cpuacct:/x\n4:blkio,memory:/user.slice/job\n0::/\n", "/memory", "memory.limit_in_bytes",
         "memory.usage_in_bytes", "total_inactive_file", "9223372036854771712\n"},
    };
    for (const auto& layout : layouts) {
        SCOPED_TRACE(layout.cgroupFile);
        SystemRoot root;
        root.write("/proc/meminfo", "MemAvailable:   100000000 kB\n");
        root.write("/proc/self/cgroup", layout.cgroupFile);
        const std::string job = std::string("/sys/fs/cgroup") + layout.folder + "/user.slice/job/";
        const std::string slice = std::string("/sys/fs/cgroup") + layout.folder + "/user.slice/";
        // The job: 3 GB limit, 2.5 GB used of which 0.5 GB inactive page cache: 1 GB room.
        root.write(job + layout.limitFile, "3000000000\n");
        root.write(job + layout.useFile, "2500000000\n");
        root.write(job + "memory.stat",
                   std::string("anon 1\n") + layout.inactive + " 500000000\nactive_file 7\n");
        root.write(slice + layout.limitFile, layout.none);
        root.write(slice + layout.useFile, "9000000000\n");
        EXPECT_EQ(refused("the output and work space need 1.1 GB; about 1.0 GB are available.\n"),
                  checkOf(GB, 100000000));
        EXPECT_EQ(Rejection{}, checkOf(GB, 0));
        // A tighter limit above the job's counts too.
        root.write(slice + layout.limitFile, "9600000000\n");
        EXPECT_EQ(refused("the output needs 1.0 GB; about 600 MB are available.\n"), checkOf(GB, 0));
    }
}

// The address-space limit less the process's size (its real /proc/self/statm here).
TEST(CallMemory, AddressSpaceLimitLessTheProcessSize) {
    // qemu-i386, which runs the 32-bit build, does not apply the guest's limit.
    if (!hostSizesPast32Bits)
        GTEST_SKIP() << "the 32-bit build runs under an emulator that ignores RLIMIT_AS";
    struct rlimit saved;
    ASSERT_EQ(0, getrlimit(RLIMIT_AS, &saved));
    long pages = 0;
    std::ifstream("/proc/self/statm") >> pages;
    ASSERT_GT(pages, 0);
    const callMemory::Bytes size = static_cast<callMemory::Bytes>(pages) * sysconf(_SC_PAGESIZE);
    struct rlimit tight = saved;
    tight.rlim_cur = size + 2 * GB;
    if (saved.rlim_max != RLIM_INFINITY && saved.rlim_max < tight.rlim_cur)
        GTEST_SKIP() << "hard limit too low";
    ASSERT_EQ(0, setrlimit(RLIMIT_AS, &tight));
    const callMemory::Bytes room = callMemory::available();
    const Rejection tooMuch = checkOf(3 * GB, 0);
    const Rejection enough = checkOf(GB, 0);
    setrlimit(RLIMIT_AS, &saved);
    EXPECT_LE(room, 2 * GB);
    EXPECT_GT(room, GB);  // the process grows a little between the two readings
    EXPECT_EQ("mextoolbox:call_limits_test:memory", tooMuch.identifier);
    EXPECT_EQ(0u, tooMuch.message.find("the output needs 3.0 GB; about ")) << tooMuch.message;
    EXPECT_EQ(Rejection{}, enough);
}

}  // namespace
