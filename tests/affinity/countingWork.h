// A CoreWork over malloc for the tests of host-free cores: it counts the blocks it
// holds, and can stop the call at poll number `stopAt` (counted from 1) by throwing.
#pragma once

#include "coreWork.h"

#include <cstddef>
#include <cstdlib>
#include <new>
#include <stdexcept>

struct CountingWork {
    long held = 0;
    long polls = 0;
    long stopAt = -1;
    CoreWork work;
    CountingWork() {
        work.context = this;
        work.allocate = [](void* self, std::size_t bytes) -> void* {
            void* block = std::malloc(bytes);
            if (!block) throw std::bad_alloc();
            ++static_cast<CountingWork*>(self)->held;
            return block;
        };
        work.release = [](void* self, void* block) {
            std::free(block);
            --static_cast<CountingWork*>(self)->held;
        };
        work.poll = [](void* self) {
            auto* me = static_cast<CountingWork*>(self);
            if (++me->polls == me->stopAt) throw std::runtime_error("stopped");
        };
    }
    CountingWork(const CountingWork&) = delete;
    CountingWork& operator=(const CountingWork&) = delete;
};
