// The stand-in host: a small, real implementation of the host's array interface
// (libmx, libmex, libmat) and a C++ API through which tests make arrays, load a
// module file by path and call its entry the way the host does.
#pragma once

#include "mexhost.h"

#include <cstddef>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace host {

// The module called one of the host's error calls; what() is the exact message and
// identifier() the identifier it gave ("" from the plain error call and for the host's
// own failures).
class Error : public std::runtime_error {
public:
    explicit Error(const std::string& message, const std::string& identifier = "")
        : std::runtime_error(message), identifier_(identifier) {}
    const std::string& identifier() const { return identifier_; }

private:
    std::string identifier_;
};

// The call was interrupted (the host's Ctrl-C): the module polled while an interrupt
// was pending, and the call was abandoned like a failed one.
class Interrupted : public Error {
public:
    Interrupted() : Error("Interrupted.") {}
};

struct ArrayDeleter {
    void operator()(mxArray* array) const;
};
using Array = std::unique_ptr<mxArray, ArrayDeleter>;

// A zero-filled array of any class and dimensions, real or complex.
Array create(mxClassID classid, const std::vector<std::size_t>& dims, bool complex = false);
// An array whose sizes are real but which has no data block: for inputs that a module
// must reject by their size alone. Reading its data crashes the test.
Array createUnbacked(mxClassID classid, const std::vector<std::size_t>& dims);
// A sparse matrix with room for `capacity` non-zeros, double unless told; no value is
// stored yet (every column start is 0).
Array createSparse(std::size_t rows, std::size_t cols, std::size_t capacity,
                   mxClassID classid = mxDOUBLE_CLASS, bool complex = false);
// A real double sparse matrix with exactly this structure, taken as given (tests pass
// broken structures on purpose): column j holds values[k] at row rowIndices[k] for k in
// [columnStarts[j], columnStarts[j+1]). Room for max(capacity, values.size()) values.
Array sparseColumns(std::size_t rows, std::size_t cols, const std::vector<std::size_t>& columnStarts,
                    const std::vector<std::size_t>& rowIndices, const std::vector<double>& values,
                    std::size_t capacity = 0);
// The sparse matrix of a dense column-major one: every element that is not zero is stored.
Array sparse(std::size_t rows, std::size_t cols, const std::vector<double>& dense);

// Dense column-major matrices; `values` holds rows*cols elements, or is empty for zeros.
Array doubles(std::size_t rows, std::size_t cols, const std::vector<double>& values = {});
Array singles(std::size_t rows, std::size_t cols, const std::vector<float>& values = {});
Array scalar(double value);

std::vector<std::size_t> dims(const mxArray* array);
void* imagData(const mxArray* array);
// Bytes in the array's real data block (the imaginary block, if any, has as many):
// its elements, or a sparse array's non-zero capacity; 0 for an array without data.
std::size_t storedBytes(const mxArray* array);
template <class T>
T* data(const mxArray* array) {
    return reinterpret_cast<T*>(mxGetPr(array));
}
// All elements of a double array, in storage order (a sparse one's stored values).
std::vector<double> values(const mxArray* array);
std::vector<float> singleValues(const mxArray* array);

// Arrays currently alive in the host (created and not yet destroyed).
std::size_t liveArrays();
// Scratch blocks from mxCalloc not yet freed, by the module or by the host.
std::size_t liveBlocks();
// The next module call is granted only `granted` more array creations and scratch
// allocations; the one after fails as the host does when memory runs out ("Out of
// memory.", abandoning the call). Applies to that one call only.
void runOutOfMemoryAfter(std::size_t granted);
// From now on every module call may create arrays and scratch blocks of at most
// `bytes` in all; the request that would pass it fails with "Out of memory.", as the
// host does when memory runs out. 0 lifts the limit.
void limitCallMemory(std::size_t bytes);

// The next module call is interrupted at its poll number `polls` + 1 (counted from the
// call's start): the first `polls` polls of utIsInterruptPending (libut) answer false,
// the next one true; the module's error call then abandons the call with Interrupted,
// and the host frees everything the call created. Applies to that one call only.
void interruptAfterPolls(std::size_t polls);
// How many times the last module call polled for an interrupt.
std::size_t pollsOfLastCall();

struct Result {
    std::vector<Array> outputs;        // one per slot, max(nlhs, 1); null where the module left a slot empty
    std::string printed;               // everything the module printed during the call
    std::size_t reclaimedBlocks = 0;   // scratch blocks the module left for the host to free
    std::size_t peakScratchBytes = 0;  // most bytes of scratch (mxCalloc) held at once
};

// A module file loaded by path, called as the host calls it.
class Module {
public:
    explicit Module(const std::string& path);
    ~Module();
    Module(const Module&) = delete;
    Module& operator=(const Module&) = delete;

    // Calls the entry with exactly max(nlhs, 1) output slots. Throws Error with the
    // module's message when it calls the error call; arrays it created are then freed.
    Result call(int nlhs, const std::vector<const mxArray*>& inputs) const;
    // The text of the module's exported version function, or nullptr without one.
    const char* version() const;

private:
    void* handle_ = nullptr;
    void (*entry_)(int, mxArray**, int, const mxArray**) = nullptr;
    const char* (*version_)() = nullptr;
};

namespace detail {
[[noreturn]] void raise(const char* message, const char* identifier = "");
void print(const std::string& text);
// The module asks whether to stop (libut's utIsInterruptPending): true from the poll
// that interruptAfterPolls chose on, and the call's next error call then throws
// Interrupted.
bool interruptPending();
}  // namespace detail

}  // namespace host
