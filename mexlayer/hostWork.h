// The CoreWork an entry gives its core: scratch from the host's allocator
// (which raises the host's error when memory runs out, and frees the blocks when the
// host abandons the call) and the host's interrupt poll. Only the calling thread
// calls them.
#pragma once

#include <cstddef>

#include "coreWork.h"
#include "mexhost.h"

inline CoreWork hostWork() {
    CoreWork work;
    work.allocate = [](void*, std::size_t bytes) -> void* { return mxCalloc(bytes, 1); };
    work.release = [](void*, void* block) { mxFree(block); };
    work.poll = [](void*) { pollInterrupt(); };
    return work;
}
