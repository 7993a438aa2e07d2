// Huge-page advice for large blocks that a call writes first.
//
// The first write to each 4 KiB page of a fresh block costs a page fault; for an
// output of hundreds of megabytes those faults take longer than the arithmetic. Linux
// backs 2 MiB-aligned stretches of a mapping with one 2 MiB page instead, one fault
// each, when the mapping is advised so (transparent huge pages in "madvise" mode, the
// default of many distributions, give them to no one else).
//
// adviseHugePages(block, bytes) gives that advice to the page-aligned interior of the
// block. Call it right after the block is allocated and before it is written: pages
// already touched keep their small pages. Blocks that hold no whole aligned 2 MiB
// stretch are left alone, since no huge page could back any part of them and the
// advice would only split the mapping. The stretches at either end of the block that
// share a 2 MiB stretch with memory outside it (an allocator's header, the end of the
// mapping) keep small pages; they are faulted in at once, with one call each
// (MADV_POPULATE_WRITE, Linux 5.14 and later), instead of one fault per 4 KiB page:
// up to 1022 faults on every large output, some 10-15% of a call that writes an 80 MB
// output, in Octave on this project's test machine. Elsewhere than Linux, and whenever the advice fails,
// nothing changes. MEXTOOLBOX_HUGEPAGES=off (in any case) turns the advice off, so that a benchmark can show
// what it gains; other values are ignored.
#pragma once

#include <cstddef>
#include <cstdint>

#if defined(__linux__)
#include <sys/mman.h>

#include "settings.h"
#endif

namespace hugepages {

constexpr std::uintptr_t hugePageBytes = std::uintptr_t(2) << 20;
constexpr std::uintptr_t smallPageBytes = 4096;

inline bool enabled() {
#if defined(__linux__) && defined(MADV_HUGEPAGE)
    return !settings::isSetTo("MEXTOOLBOX_HUGEPAGES", "off");
#else
    return false;
#endif
}

inline void adviseHugePages(void* block, std::size_t bytes) {
#if defined(__linux__) && defined(MADV_HUGEPAGE)
    const std::uintptr_t begin = reinterpret_cast<std::uintptr_t>(block);
    if (block == nullptr || bytes < hugePageBytes || begin + bytes < begin) return;
    const std::uintptr_t end = begin + bytes;
    const std::uintptr_t firstHuge = (begin + hugePageBytes - 1) & ~(hugePageBytes - 1);
    const std::uintptr_t lastHuge = end & ~(hugePageBytes - 1);
    if (firstHuge >= lastHuge || !enabled()) return;
    const std::uintptr_t interiorBegin = (begin + smallPageBytes - 1) & ~(smallPageBytes - 1);
    const std::uintptr_t interiorEnd = end & ~(smallPageBytes - 1);
    (void)madvise(reinterpret_cast<void*>(interiorBegin), interiorEnd - interiorBegin, MADV_HUGEPAGE);
#if defined(MADV_POPULATE_WRITE)
    if (firstHuge > interiorBegin)
        (void)madvise(reinterpret_cast<void*>(interiorBegin), firstHuge - interiorBegin, MADV_POPULATE_WRITE);
    if (interiorEnd > lastHuge)
        (void)madvise(reinterpret_cast<void*>(lastHuge), interiorEnd - lastHuge, MADV_POPULATE_WRITE);
#endif
#else
    (void)block;
    (void)bytes;
#endif
}

}  // namespace hugepages
