// The huge-page advice on a fresh mapping, seen through which pages are resident.
#include "hugePages.h"

#include <gtest/gtest.h>

#if defined(__linux__) && defined(MADV_POPULATE_WRITE)
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <vector>

namespace {

constexpr std::size_t page = 4096;
constexpr std::size_t hugePage = std::size_t(2) << 20;

// Whether each 4 KiB page of [begin, begin + bytes) is resident.
std::vector<bool> resident(std::uintptr_t begin, std::size_t bytes) {
    std::vector<unsigned char> flags(bytes / page);
    EXPECT_EQ(0, mincore(reinterpret_cast<void*>(begin), bytes, flags.data()));
    std::vector<bool> present;
    for (unsigned char flag : flags) present.push_back((flag & 1) != 0);
    return present;
}

class FreshMapping {
public:
    FreshMapping() {
        map_ = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        EXPECT_NE(MAP_FAILED, map_);
    }
    ~FreshMapping() { munmap(map_, bytes); }
    FreshMapping(const FreshMapping&) = delete;
    FreshMapping& operator=(const FreshMapping&) = delete;
    // The first 2 MiB boundary inside the mapping.
    std::uintptr_t aligned() const {
        return (reinterpret_cast<std::uintptr_t>(map_) + hugePage - 1) & ~(hugePage - 1);
    }
    static constexpr std::size_t bytes = 12 * hugePage;

private:
    void* map_;
};

// A block as an allocator hands it out: 16 bytes into a page, its ends sharing 2 MiB
// stretches with memory outside it. Those ends are faulted in by the advice; the
// stretches that huge pages can back are left for the first write.
TEST(HugePages, TheBlocksEndsAreFaultedInAndItsInteriorIsNot) {
    {
        // Older kernels refuse the advice; an emulator may accept it and do nothing.
        FreshMapping probe;
        if (madvise(reinterpret_cast<void*>(probe.aligned()), page, MADV_POPULATE_WRITE) != 0 ||
            !resident(probe.aligned(), page)[0])
            GTEST_SKIP() << "pages are not populated on advice here";
    }
    for (const char* setting : {"", "off"}) {
        SCOPED_TRACE(setting);
        if (*setting)
            setenv("MEXTOOLBOX_HUGEPAGES", setting, 1);
        else
            unsetenv("MEXTOOLBOX_HUGEPAGES");
        FreshMapping mapping;
        const std::uintptr_t headPage = mapping.aligned() + 3 * page;
        const std::uintptr_t begin = headPage + 16;
        const std::size_t bytes = 6 * hugePage;
        const std::uintptr_t firstHuge = mapping.aligned() + hugePage;
        const std::uintptr_t lastHuge = (begin + bytes) & ~(hugePage - 1);
        const std::uintptr_t tailEnd = (begin + bytes) & ~(page - 1);
        hugepages::adviseHugePages(reinterpret_cast<void*>(begin), bytes);
        const bool advised = *setting == '\0';
        // The page holding the block's first bytes is shared with whatever precedes it:
        // the advice starts at the next page.
        for (bool present : resident(headPage + page, firstHuge - headPage - page))
            EXPECT_EQ(advised, present);
        for (bool present : resident(lastHuge, tailEnd - lastHuge)) EXPECT_EQ(advised, present);
        for (bool present : resident(firstHuge, lastHuge - firstHuge)) EXPECT_FALSE(present);
        for (bool present : resident(headPage, page)) EXPECT_FALSE(present);
    }
    unsetenv("MEXTOOLBOX_HUGEPAGES");
}

}  // namespace
#endif
