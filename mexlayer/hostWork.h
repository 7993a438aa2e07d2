// The CoreWork an entry gives its core: scratch from the host's allocator
// (which raises the host's error when memory runs out, and frees the blocks when the
// host abandons the call) and the host's interrupt poll. Only the calling thread
// calls them.
#pragma once

#include <cstddef>

#include "callMemory.h"
#include "coreWork.h"
#include "mexhost.h"

inline CoreWork hostWork() {
    CoreWork work;
    work.allocate = [](void*, std::size_t bytes) -> void* { return mxCalloc(bytes, 1); };
    work.release = [](void*, void* block) { mxFree(block); };
    work.poll = [](void*) { pollInterrupt(); };
    return work;
}

// The same, with each block of callMemory::smallestChecked bytes or more checked
// against the memory left as it is allocated: for cores whose scratch is only
// estimated before they start (the eigensolver's coarse levels).
inline CoreWork checkedHostWork() {
    CoreWork work = hostWork();
    work.allocate = [](void*, std::size_t bytes) -> void* {
        if (bytes >= callMemory::smallestChecked) callMemory::requireRoom(0, bytes);
        return mxCalloc(bytes, 1);
    };
    return work;
}
