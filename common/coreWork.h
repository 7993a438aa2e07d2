// What a module's algorithm (its core) gets from the entry that calls it, instead of
// the host: a way to allocate and free scratch, and a way to ask whether the user has
// stopped the call. The entry fills it from the host layer; tests and benchmarks fill
// it from the C library. Cores include this header, never the host layer, so they can
// run on worker threads and be tested without a host.
//
// Only the calling thread may call these callbacks: the host's allocator, error and
// interrupt calls belong to it. allocate() never returns null (the entry's allocator
// raises the host's error instead), and poll() does not return when the call is
// stopped: it throws or unwinds, so a core keeps its scratch in CoreBuffer (below),
// which frees on the way out.
#pragma once

#include <cstddef>
#include <cstdlib>
#include <new>

struct CoreWork {
    void* context = nullptr;
    void* (*allocate)(void* context, std::size_t bytes) = nullptr;
    void (*release)(void* context, void* block) = nullptr;
    void (*poll)(void* context) = nullptr;  // returns unless the call is stopped

    void* allocateBytes(std::size_t bytes) const { return allocate(context, bytes == 0 ? 1 : bytes); }
    void releaseBytes(void* block) const {
        if (block != nullptr) release(context, block);
    }
    void pollStop() const {
        if (poll != nullptr) poll(context);
    }
};

// The C library's allocator, for tests and benchmarks that run a core without a host.
inline CoreWork plainCoreWork() {
    CoreWork work;
    work.allocate = [](void*, std::size_t bytes) -> void* {
        void* block = std::malloc(bytes);
        if (block == nullptr) throw std::bad_alloc();
        return block;
    };
    work.release = [](void*, void* block) { std::free(block); };
    return work;
}

// A scratch array of `count` elements from the call's allocator, freed when it goes
// out of scope (also when the call is stopped or fails). Elements are not initialised.
template <typename T>
class CoreBuffer {
public:
    CoreBuffer() = default;
    CoreBuffer(const CoreWork& work, std::size_t count)
        : work_(&work), data_(static_cast<T*>(work.allocateBytes(count * sizeof(T)))), count_(count) {}
    CoreBuffer(const CoreBuffer&) = delete;
    CoreBuffer& operator=(const CoreBuffer&) = delete;
    CoreBuffer(CoreBuffer&& other) noexcept { swap(other); }
    CoreBuffer& operator=(CoreBuffer&& other) noexcept {
        swap(other);
        return *this;
    }
    ~CoreBuffer() {
        if (work_ != nullptr) work_->releaseBytes(data_);
    }

    T* data() const { return data_; }
    std::size_t size() const { return count_; }
    T& operator[](std::size_t k) const { return data_[k]; }

private:
    void swap(CoreBuffer& other) noexcept {
        const CoreWork* work = work_;
        T* data = data_;
        std::size_t count = count_;
        work_ = other.work_, data_ = other.data_, count_ = other.count_;
        other.work_ = work, other.data_ = data, other.count_ = count;
    }
    const CoreWork* work_ = nullptr;
    T* data_ = nullptr;
    std::size_t count_ = 0;
};
