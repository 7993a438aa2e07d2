// libmx of the stand-in host: arrays, and the machinery that calls a module.
#include "host.h"
#include "elementBytes.h"
#include "hugePages.h"

#if defined(_WIN32)
#include <windows.h>
#else
#include <dlfcn.h>
#endif

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <new>
#include <map>
#include <set>

struct mxArray_tag {
    mxClassID classid = mxDOUBLE_CLASS;
    std::vector<std::size_t> dims;
    bool complex = false;
    bool sparse = false;
    std::size_t storedBytes = 0;  // of each data block; 0 without data
    void* real = nullptr;
    void* imag = nullptr;
    // Sparse only: row index of each stored value (as many as the capacity) and the
    // start of each column's values, one entry more than there are columns.
    mwIndex* rowIndices = nullptr;
    mwIndex* columnStarts = nullptr;
    std::size_t capacity = 0;
};

namespace host {
namespace {

struct CallContext {
    std::vector<mxArray*> created;
    std::vector<void*> blocks;  // scratch blocks not yet freed
    std::string printed;
    bool limited = false;                             // after runOutOfMemoryAfter: only `granted` more
    std::size_t granted = 0;                          // creations and allocations succeed
    std::size_t bytesGranted = 0;                     // of the memory limit, what this call has used
    std::map<const void*, std::size_t> scratchSizes;  // bytes of each scratch block held
    std::size_t scratchBytes = 0, peakScratchBytes = 0;
    bool interrupt = false;                // after interruptAfterPolls: the poll after
    std::size_t pollsBeforeInterrupt = 0;  // this many is interrupted
    std::size_t polls = 0;
    bool interruptPending = false;  // the module was told so; its error call ends the call as interrupted
};

// Never destroyed: arrays held in static storage of a test or benchmark may be freed
// after these sets would otherwise have gone.
std::set<const mxArray*>& liveSet() {
    static auto* live = new std::set<const mxArray*>;
    return *live;
}

std::set<const void*>& blockSet() {
    static auto* blocks = new std::set<const void*>;
    return *blocks;
}

CallContext* currentCall = nullptr;
bool nextCallLimited = false;
std::size_t nextCallGranted = 0;
std::size_t callMemoryLimit = 0;  // 0: none
bool nextCallInterrupted = false;
std::size_t nextCallPolls = 0;
std::size_t lastCallPolls = 0;

// Whether the current call may have one more array or block of `bytes`.
bool grant(std::size_t bytes) {
    if (!currentCall) return true;
    if (callMemoryLimit != 0) {
        if (bytes > callMemoryLimit - currentCall->bytesGranted) return false;
        currentCall->bytesGranted += bytes;
    }
    if (!currentCall->limited) return true;
    if (currentCall->granted == 0) return false;
    --currentCall->granted;
    return true;
}

// Bytes of `count` elements of `size` bytes, or SIZE_MAX when that does not fit.
std::size_t byteCount(std::size_t count, std::size_t size) {
    return size != 0 && count > SIZE_MAX / size ? SIZE_MAX : count * size;
}

void freeBlock(void* block) {
    blockSet().erase(block);
    std::free(block);
}

// Frees what the module still holds when its call ends; returns how many blocks.
std::size_t reclaimBlocks(CallContext& context) {
    for (void* block : context.blocks) freeBlock(block);
    const std::size_t count = context.blocks.size();
    context.blocks.clear();
    return count;
}

std::size_t elementSize(mxClassID classid) {
    if (const std::size_t bytes = elementBytes::ofNumericClass(classid)) return bytes;
    // Characters are 16-bit; cells and structs hold one pointer per element.
    return classid == mxCHAR_CLASS ? 2 : sizeof(void*);
}

std::size_t elementCount(const std::vector<std::size_t>& dims) {
    std::size_t count = 1;
    for (std::size_t d : dims) count *= d;
    return count;
}

// Bytes an unfilled output starts with in the sanitised build: every double and single
// made of them is a NaN, so an element a module leaves unwritten shows in its results.
constexpr unsigned char unwrittenByte = 0xFF;

mxArray* allocate(mxClassID classid, const std::vector<std::size_t>& dims, bool complex,
                  std::size_t storedElements, bool backed, bool filled = true) {
    const std::size_t blockBytes = backed ? byteCount(storedElements, elementSize(classid)) : 0;
    if (!grant(complex && blockBytes <= SIZE_MAX / 2 ? 2 * blockBytes : blockBytes))
        detail::raise("Out of memory.");
    auto* array = new mxArray_tag;
    array->classid = classid;
    array->dims = dims;
    while (array->dims.size() < 2) array->dims.push_back(1);
    array->complex = complex;
    if (backed) {
        // Exactly the bytes the array holds, so a read past its end is caught by
        // AddressSanitizer; calloc(0) still gives a unique block of no usable bytes.
        const std::size_t size = elementSize(classid);
        if (filled) {
            array->real = std::calloc(storedElements, size);
            if (complex) array->imag = std::calloc(storedElements, size);
        } else {
            // malloc(0) may give null; a block of its own is wanted as for calloc.
            array->real = std::malloc(storedElements ? storedElements * size : 1);
            if (complex) array->imag = std::malloc(storedElements ? storedElements * size : 1);
        }
        if ((!array->real && storedElements) || (complex && !array->imag && storedElements)) {
            std::free(array->real);
            std::free(array->imag);
            delete array;
            detail::raise("Out of memory.");
        }
        // The module writes a new array first: huge pages spare it most page faults.
        hugepages::adviseHugePages(array->real, storedElements * size);
        if (complex) hugepages::adviseHugePages(array->imag, storedElements * size);
#if defined(MEX_HOST_POISON_UNFILLED)
        if (!filled) {
            std::memset(array->real, unwrittenByte, storedElements * size);
            if (complex) std::memset(array->imag, unwrittenByte, storedElements * size);
        }
#endif
        array->storedBytes = blockBytes;
    }
    liveSet().insert(array);
    if (currentCall) currentCall->created.push_back(array);
    return array;
}

void destroy(mxArray* array) {
    if (!array) return;
    liveSet().erase(array);
    std::free(array->real);
    std::free(array->imag);
    std::free(array->rowIndices);
    std::free(array->columnStarts);
    delete array;
}

}  // namespace

void ArrayDeleter::operator()(mxArray* array) const { destroy(array); }

Array create(mxClassID classid, const std::vector<std::size_t>& dims, bool complex) {
    return Array(allocate(classid, dims, complex, elementCount(dims), true));
}

Array createUnbacked(mxClassID classid, const std::vector<std::size_t>& dims) {
    return Array(allocate(classid, dims, false, 0, false));
}

Array createSparse(std::size_t rows, std::size_t cols, std::size_t capacity, mxClassID classid,
                   bool complex) {
    Array array(allocate(classid, {rows, cols}, complex, capacity, true));
    array->sparse = true;
    array->capacity = capacity;
    // Exactly the entries the host keeps, so that a read past them is caught.
    array->rowIndices =
        static_cast<mwIndex*>(std::calloc(std::max<std::size_t>(capacity, 1), sizeof(mwIndex)));
    array->columnStarts = static_cast<mwIndex*>(std::calloc(cols + 1, sizeof(mwIndex)));
    if (!array->rowIndices || !array->columnStarts) throw std::bad_alloc();
    return array;
}

Array sparseColumns(std::size_t rows, std::size_t cols, const std::vector<std::size_t>& columnStarts,
                    const std::vector<std::size_t>& rowIndices, const std::vector<double>& values,
                    std::size_t capacity) {
    if (columnStarts.size() != cols + 1 || rowIndices.size() != values.size())
        throw std::invalid_argument("sparseColumns: inconsistent structure");
    Array array = createSparse(rows, cols, std::max(capacity, values.size()));
    std::copy(columnStarts.begin(), columnStarts.end(), array->columnStarts);
    std::copy(rowIndices.begin(), rowIndices.end(), array->rowIndices);
    std::copy(values.begin(), values.end(), static_cast<double*>(array->real));
    return array;
}

Array sparse(std::size_t rows, std::size_t cols, const std::vector<double>& dense) {
    if (dense.size() != rows * cols) throw std::invalid_argument("sparse: wrong number of values");
    std::vector<std::size_t> starts{0}, indices;
    std::vector<double> values;
    for (std::size_t j = 0; j < cols; ++j) {
        for (std::size_t i = 0; i < rows; ++i) {
            const double value = dense[i + j * rows];
            if (value != 0.0) {
                indices.push_back(i);
                values.push_back(value);
            }
        }
        starts.push_back(indices.size());
    }
    return sparseColumns(rows, cols, starts, indices, values);
}

Array doubles(std::size_t rows, std::size_t cols, const std::vector<double>& values) {
    Array array = create(mxDOUBLE_CLASS, {rows, cols});
    if (!values.empty()) {
        if (values.size() != rows * cols) throw std::invalid_argument("doubles: wrong number of values");
        std::memcpy(array->real, values.data(), values.size() * sizeof(double));
    }
    return array;
}

Array singles(std::size_t rows, std::size_t cols, const std::vector<float>& values) {
    Array array = create(mxSINGLE_CLASS, {rows, cols});
    if (!values.empty()) {
        if (values.size() != rows * cols) throw std::invalid_argument("singles: wrong number of values");
        std::memcpy(array->real, values.data(), values.size() * sizeof(float));
    }
    return array;
}

Array scalar(double value) { return doubles(1, 1, {value}); }

std::vector<std::size_t> dims(const mxArray* array) { return array->dims; }

void* imagData(const mxArray* array) { return array->imag; }

std::size_t storedBytes(const mxArray* array) { return array->storedBytes; }

std::vector<double> values(const mxArray* array) {
    if (array->classid != mxDOUBLE_CLASS) throw std::invalid_argument("values: not a double array");
    const double* first = static_cast<const double*>(array->real);
    if (array->sparse) return std::vector<double>(first, first + array->columnStarts[mxGetN(array)]);
    return std::vector<double>(first, first + mxGetNumberOfElements(array));
}

std::vector<float> singleValues(const mxArray* array) {
    if (array->classid != mxSINGLE_CLASS) throw std::invalid_argument("singleValues: not a single array");
    const float* first = static_cast<const float*>(array->real);
    return std::vector<float>(first, first + mxGetNumberOfElements(array));
}

std::size_t liveArrays() { return liveSet().size(); }

std::size_t liveBlocks() { return blockSet().size(); }

void runOutOfMemoryAfter(std::size_t granted) {
    nextCallLimited = true;
    nextCallGranted = granted;
}

void limitCallMemory(std::size_t bytes) { callMemoryLimit = bytes; }

void interruptAfterPolls(std::size_t polls) {
    nextCallInterrupted = true;
    nextCallPolls = polls;
}

std::size_t pollsOfLastCall() { return lastCallPolls; }

namespace {

// The module file's loader calls: dlopen on Linux, LoadLibrary on Windows.
#if defined(_WIN32)
void* openLibrary(const std::string& path, std::string& error) {
    void* handle = reinterpret_cast<void*>(LoadLibraryA(path.c_str()));
    if (!handle) error = path + " (error " + std::to_string(GetLastError()) + ")";
    return handle;
}
void* findSymbol(void* handle, const char* name) {
    return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(handle), name));
}
void closeLibrary(void* handle) { FreeLibrary(static_cast<HMODULE>(handle)); }
#else
void* openLibrary(const std::string& path, std::string& error) {
    void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) error = dlerror();
    return handle;
}
void* findSymbol(void* handle, const char* name) { return dlsym(handle, name); }
void closeLibrary(void* handle) { dlclose(handle); }
#endif

}  // namespace

Module::Module(const std::string& path) {
    std::string error;
    handle_ = openLibrary(path, error);
    if (!handle_) throw std::runtime_error("cannot load module: " + error);
    entry_ = reinterpret_cast<decltype(entry_)>(findSymbol(handle_, "mexFunction"));
    version_ = reinterpret_cast<decltype(version_)>(findSymbol(handle_, "mexVersion"));
    if (!entry_) {
        closeLibrary(handle_);
        throw std::runtime_error("module exports no mexFunction: " + path);
    }
}

Module::~Module() {
    if (handle_) closeLibrary(handle_);
}

const char* Module::version() const { return version_ ? version_() : nullptr; }

Result Module::call(int nlhs, const std::vector<const mxArray*>& inputs) const {
    // Exactly as many slots as the host provides: a module writing past them is caught.
    const std::size_t slots = static_cast<std::size_t>(std::max(nlhs, 1));
    std::unique_ptr<mxArray*[]> plhs(new mxArray*[slots]);
    std::fill(plhs.get(), plhs.get() + slots, nullptr);
    std::unique_ptr<const mxArray*[]> prhs(new const mxArray*[inputs.size()]);
    std::copy(inputs.begin(), inputs.end(), prhs.get());

    CallContext context;
    context.limited = nextCallLimited;
    context.granted = nextCallGranted;
    nextCallLimited = false;
    context.interrupt = nextCallInterrupted;
    context.pollsBeforeInterrupt = nextCallPolls;
    nextCallInterrupted = false;
    CallContext* outer = currentCall;
    currentCall = &context;
    try {
        entry_(nlhs, plhs.get(), static_cast<int>(inputs.size()), prhs.get());
    } catch (...) {
        lastCallPolls = context.polls;
        currentCall = outer;
        for (mxArray* array : context.created) destroy(array);
        reclaimBlocks(context);
        throw;
    }
    lastCallPolls = context.polls;
    currentCall = outer;

    Result result;
    result.printed = std::move(context.printed);
    result.peakScratchBytes = context.peakScratchBytes;
    result.reclaimedBlocks = reclaimBlocks(context);
    for (std::size_t slot = 0; slot < slots; ++slot) result.outputs.emplace_back(plhs[slot]);
    // Arrays the module made but did not hand over die with the call, as in the host.
    for (mxArray* array : context.created) {
        if (std::find(plhs.get(), plhs.get() + slots, array) == plhs.get() + slots) destroy(array);
    }
    return result;
}

namespace detail {

void raise(const char* message, const char* identifier) {
    // With an interrupt pending, the error that the module raises on learning of it
    // ends the call as the host's Ctrl-C does.
    if (currentCall && currentCall->interruptPending) throw Interrupted();
    throw Error(message ? message : "", identifier ? identifier : "");
}

bool interruptPending() {
    if (!currentCall) return false;
    ++currentCall->polls;
    if (currentCall->interrupt && currentCall->polls > currentCall->pollsBeforeInterrupt)
        currentCall->interruptPending = true;
    return currentCall->interruptPending;
}

void print(const std::string& text) {
    if (currentCall)
        currentCall->printed += text;
    else
        std::cout << text;
}

}  // namespace detail
}  // namespace host

// ---- the host operations, as the modules call them ----

extern "C" {

size_t mxGetM(const mxArray* array) { return array->dims[0]; }

size_t mxGetN(const mxArray* array) {
    std::size_t count = 1;
    for (std::size_t k = 1; k < array->dims.size(); ++k) count *= array->dims[k];
    return count;
}

size_t mxGetNumberOfElements(const mxArray* array) { return array->dims[0] * mxGetN(array); }

size_t mxGetNumberOfDimensions_730(const mxArray* array) { return array->dims.size(); }

const size_t* mxGetDimensions_730(const mxArray* array) { return array->dims.data(); }

double* mxGetPr(const mxArray* array) { return static_cast<double*>(array->real); }

void* mxGetData(const mxArray* array) { return array->real; }

mxClassID mxGetClassID(const mxArray* array) { return array->classid; }

bool mxIsDouble(const mxArray* array) { return array->classid == mxDOUBLE_CLASS; }

bool mxIsSingle(const mxArray* array) { return array->classid == mxSINGLE_CLASS; }

bool mxIsInt32(const mxArray* array) { return array->classid == mxINT32_CLASS; }

bool mxIsComplex(const mxArray* array) { return array->complex; }

bool mxIsSparse(const mxArray* array) { return array->sparse; }

mwIndex* mxGetIr_730(const mxArray* array) { return array->rowIndices; }

mwIndex* mxGetJc_730(const mxArray* array) { return array->columnStarts; }

size_t mxGetNzmax_730(const mxArray* array) { return array->capacity; }

void* mxCalloc(size_t count, size_t size) {
    if (size != 0 && count > SIZE_MAX / size) host::detail::raise("Out of memory.");
    if (!host::grant(count * size)) host::detail::raise("Out of memory.");
    // A request for no bytes still gets a block of its own, freed like any other.
    void* block = (count == 0 || size == 0) ? std::calloc(1, 1) : std::calloc(count, size);
    if (!block) host::detail::raise("Out of memory.");
    hugepages::adviseHugePages(block, count * size);
    host::blockSet().insert(block);
    if (host::CallContext* call = host::currentCall) {
        call->blocks.push_back(block);
        call->scratchSizes[block] = count * size;
        call->scratchBytes += count * size;
        call->peakScratchBytes = std::max(call->peakScratchBytes, call->scratchBytes);
    }
    return block;
}

void mxFree(void* block) {
    if (!block) return;
    if (host::CallContext* call = host::currentCall) {
        auto& blocks = call->blocks;
        blocks.erase(std::remove(blocks.begin(), blocks.end(), block), blocks.end());
        const auto size = call->scratchSizes.find(block);
        if (size != call->scratchSizes.end()) {
            call->scratchBytes -= size->second;
            call->scratchSizes.erase(size);
        }
    }
    host::freeBlock(block);
}

mxArray* mxCreateDoubleMatrix_700(int rows, int cols, mxComplexity complexity) {
    if (rows < 0 || cols < 0) host::detail::raise("Negative array dimensions are not allowed.");
    const std::vector<std::size_t> dims{static_cast<std::size_t>(rows), static_cast<std::size_t>(cols)};
    return host::create(mxDOUBLE_CLASS, dims, complexity == mxCOMPLEX).release();
}

mxArray* mxCreateNumericArray_700(int ndim, const int* dims, mxClassID classid, mxComplexity complexity) {
    std::vector<std::size_t> sizes;
    for (int k = 0; k < ndim; ++k) {
        if (dims[k] < 0) host::detail::raise("Negative array dimensions are not allowed.");
        sizes.push_back(static_cast<std::size_t>(dims[k]));
    }
    return host::create(classid, sizes, complexity == mxCOMPLEX).release();
}

#if !defined(_WIN32)  // the Windows modules create through the zero-filled call (mexhost.h)
mxArray* mxCreateUninitNumericMatrix(size_t rows, size_t cols, mxClassID classid, mxComplexity complexity) {
    const std::vector<std::size_t> dims{rows, cols};
    if (cols != 0 && rows > SIZE_MAX / cols) host::detail::raise("Out of memory.");
    return host::allocate(classid, dims, complexity == mxCOMPLEX, rows * cols, true, false);
}
#endif

mxArray* mxCreateSparse_730(size_t rows, size_t cols, size_t nzmax, mxComplexity complexity) {
    const std::size_t capacity = std::max<std::size_t>(nzmax, 1);
    if (capacity > SIZE_MAX / sizeof(mwIndex) || cols >= SIZE_MAX / sizeof(mwIndex) ||
        !host::grant(capacity * sizeof(mwIndex) + (cols + 1) * sizeof(mwIndex)))
        host::detail::raise("Out of memory.");
    mxArray* array = host::allocate(mxDOUBLE_CLASS, {rows, cols}, complexity == mxCOMPLEX, capacity, true);
    array->sparse = true;
    array->capacity = capacity;
    array->rowIndices = static_cast<mwIndex*>(std::calloc(capacity, sizeof(mwIndex)));
    array->columnStarts = static_cast<mwIndex*>(std::calloc(cols + 1, sizeof(mwIndex)));
    if (!array->rowIndices || !array->columnStarts) host::detail::raise("Out of memory.");
    hugepages::adviseHugePages(array->rowIndices, capacity * sizeof(mwIndex));
    hugepages::adviseHugePages(array->columnStarts, (cols + 1) * sizeof(mwIndex));
    return array;
}

// Characters are stored as 16-bit codes; the text gets one byte for each ASCII code.
// A code outside ASCII has no one-byte form, so such a text is not given (nonzero), as
// it could otherwise pass for the ASCII text of its low bytes.
int mxGetString_730(const mxArray* array, char* text, size_t size) {
    if (size == 0) return 1;
    text[0] = '\0';
    if (array->classid != mxCHAR_CLASS) return 1;
    const std::size_t length = mxGetNumberOfElements(array);
    const auto* codes = static_cast<const std::uint16_t*>(array->real);
    const std::size_t copied = std::min(length, size - 1);
    for (std::size_t k = 0; k < copied; ++k) {
        if (codes[k] > 127) {
            text[0] = '\0';
            return 1;
        }
        text[k] = static_cast<char>(codes[k]);
    }
    text[copied] = '\0';
    return copied == length ? 0 : 1;
}

}  // extern "C"
