// The native Octave build of a module: the host layer of mexhost.h implemented over
// Octave's own arrays, and the function Octave loads from NAME.oct.
//
// Compiled once per module with MEX_MODULE_NAME set to the module's name. The module's
// source is built unchanged beside it (with MEX_HOST_OCTAVE_NATIVE) and calls the
// layer's functions, which this file defines with C linkage under the same names.
//
// - Inputs are Octave's own data: the data block of an input is the block Octave holds,
//   reached through const access, so Octave neither copies nor unshares it. An in-place
//   module writes into that block, and every variable sharing it sees the change, as in
//   Octave's MEX interface. Only an array Octave keeps in another form (a diagonal
//   matrix, a range, a complex array's real part) is handed over as a full copy.
// - Outputs are allocated by the allocator Octave's arrays free with, unfilled, given
//   the huge-page advice before the module's first write, and adopted by Octave's
//   arrays on return without a copy. The zero-filled creation calls clear the block
//   after the advice.
// - Errors go through Octave's error call with the module's identifier and "NAME: "
//   before the message, as Octave's MEX interface does; an interrupt abandons the call
//   as Octave's own functions do. Either way the exception unwinds through the module,
//   and the call's scratch blocks and unreturned outputs are freed here.
// - What a module prints goes to Octave's output stream.
//
// Octave's headers declare their own mxArray and class codes, so this file does not
// include mexhost.h: it defines the same C functions over its own array type.
#include "hugePages.h"

#include <octave/oct.h>
#include <octave/defun-int.h>
#include <octave/parse.h>
#include <octave/quit.h>

#include "elementBytes.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <vector>

// Octave builds with GCC or Clang; other compilers see this file only in the source
// checks, which preprocess it without a module name.
#if !defined(MEX_MODULE_NAME) && defined(__GNUC__)
#error "MEX_MODULE_NAME must name the module"
#endif
#define MEXTOOLBOX_TEXT_(name) #name
#define MEXTOOLBOX_TEXT(name) MEXTOOLBOX_TEXT_(name)
#define MEXTOOLBOX_JOIN_(prefix, name) prefix##name
#define MEXTOOLBOX_JOIN(prefix, name) MEXTOOLBOX_JOIN_(prefix, name)

namespace {

const char* const moduleName = MEXTOOLBOX_TEXT(MEX_MODULE_NAME);

}  // namespace

// An array as the module sees it: an input (an Octave value) or an output the module
// is writing (a block this file owns until Octave adopts it).
struct NativeArray {
    // Inputs.
    octave_value value;
    octave_value fullCopy;      // where Octave holds no plain block of the value
    SparseMatrix sparseDouble;  // a real sparse double input: shares Octave's storage
    bool sparseTaken = false;
    // Both.
    mxClassID classid = mxUNKNOWN_CLASS;
    bool complex = false;
    bool sparse = false;
    dim_vector dims;
    std::vector<size_t> wideDims;  // dims as the layer hands them out, filled when asked
    // Outputs.
    void* block = nullptr;
    // A sparse output: its values are `block`; its row indices and column starts are
    // allocated as Octave's sparse arrays free them, and adopted with the values.
    octave_idx_type* rowIndices = nullptr;
    octave_idx_type* columnStarts = nullptr;
    std::size_t nzmax = 0;
};

namespace {

struct Call;
Call* currentCall = nullptr;

// Everything one call creates; what is still held when the call ends (returned,
// failed or interrupted) is freed.
struct Call {
    std::vector<std::unique_ptr<NativeArray>> inputs;
    std::vector<std::unique_ptr<NativeArray>> outputs;
    std::vector<void*> scratch;

    Call() { currentCall = this; }
    ~Call();
    Call(const Call&) = delete;
    Call& operator=(const Call&) = delete;
};

[[noreturn]] void outOfMemory() {
    const std::string id = std::string("mextoolbox:") + moduleName + ":memory";
    error_with_id(id.c_str(), "%s: Out of memory.", moduleName);
    std::abort();  // not reached: the error call throws
}

mxClassID classOf(const octave_value& value) {
    if (value.is_double_type()) return mxDOUBLE_CLASS;
    if (value.is_single_type()) return mxSINGLE_CLASS;
    if (value.islogical()) return mxLOGICAL_CLASS;
    if (value.is_string() || value.is_char_matrix()) return mxCHAR_CLASS;
    if (value.is_int8_type()) return mxINT8_CLASS;
    if (value.is_uint8_type()) return mxUINT8_CLASS;
    if (value.is_int16_type()) return mxINT16_CLASS;
    if (value.is_uint16_type()) return mxUINT16_CLASS;
    if (value.is_int32_type()) return mxINT32_CLASS;
    if (value.is_uint32_type()) return mxUINT32_CLASS;
    if (value.is_int64_type()) return mxINT64_CLASS;
    if (value.is_uint64_type()) return mxUINT64_CLASS;
    if (value.iscell()) return mxCELL_CLASS;
    if (value.isstruct()) return mxSTRUCT_CLASS;
    if (value.is_function_handle()) return mxFUNCTION_CLASS;
    return mxUNKNOWN_CLASS;
}

// Octave's arrays free their blocks through std::allocator of their element type, so
// an output's block comes from the same allocator and Octave's array adopts it as is.
template <class T>
void* allocateFor(std::size_t count) {
    return std::allocator<T>().allocate(count);
}

template <class T>
void deallocateFor(void* block, std::size_t count) {
    std::allocator<T>().deallocate(static_cast<T*>(block), count);
}

template <class NDType, class T>
octave_value adopt(NativeArray& array) {
    T* block = static_cast<T*>(array.block);
    array.block = nullptr;
    return octave_value(NDType(Array<T>(block, array.dims)));
}

// Runs `visit` with the element type that Octave's arrays of the class hold.
template <class Visit>
auto withElementType(mxClassID classid, Visit visit) {
    switch (classid) {
        case mxDOUBLE_CLASS:
            return visit(static_cast<double*>(nullptr), static_cast<NDArray*>(nullptr));
        case mxSINGLE_CLASS:
            return visit(static_cast<float*>(nullptr), static_cast<FloatNDArray*>(nullptr));
        case mxLOGICAL_CLASS:
            return visit(static_cast<bool*>(nullptr), static_cast<boolNDArray*>(nullptr));
        case mxINT8_CLASS:
            return visit(static_cast<octave_int8*>(nullptr), static_cast<int8NDArray*>(nullptr));
        case mxUINT8_CLASS:
            return visit(static_cast<octave_uint8*>(nullptr), static_cast<uint8NDArray*>(nullptr));
        case mxINT16_CLASS:
            return visit(static_cast<octave_int16*>(nullptr), static_cast<int16NDArray*>(nullptr));
        case mxUINT16_CLASS:
            return visit(static_cast<octave_uint16*>(nullptr), static_cast<uint16NDArray*>(nullptr));
        case mxINT32_CLASS:
            return visit(static_cast<octave_int32*>(nullptr), static_cast<int32NDArray*>(nullptr));
        case mxUINT32_CLASS:
            return visit(static_cast<octave_uint32*>(nullptr), static_cast<uint32NDArray*>(nullptr));
        case mxINT64_CLASS:
            return visit(static_cast<octave_int64*>(nullptr), static_cast<int64NDArray*>(nullptr));
        default:
            return visit(static_cast<octave_uint64*>(nullptr), static_cast<uint64NDArray*>(nullptr));
    }
}

void releaseBlock(NativeArray& array) {
    if (array.sparse) {
        if (array.block) deallocateFor<double>(array.block, array.nzmax);
        if (array.rowIndices) deallocateFor<octave_idx_type>(array.rowIndices, array.nzmax);
        if (array.columnStarts)
            deallocateFor<octave_idx_type>(array.columnStarts, static_cast<std::size_t>(array.dims(1)) + 1);
        array.block = nullptr, array.rowIndices = nullptr, array.columnStarts = nullptr;
        return;
    }
    if (!array.block) return;
    const std::size_t count = static_cast<std::size_t>(array.dims.numel());
    withElementType(array.classid, [&](auto* element, auto*) {
        deallocateFor<std::remove_pointer_t<decltype(element)>>(array.block, count);
    });
    array.block = nullptr;
}

Call::~Call() {
    currentCall = nullptr;
    for (void* block : scratch) std::free(block);
    for (auto& output : outputs) releaseBlock(*output);
}

Call& call() {
    if (!currentCall) error("%s: the host layer was used outside a call", moduleName);
    return *currentCall;
}

// A new output of the given sizes, unfilled or cleared.
NativeArray* createOutput(const dim_vector& dims, mxClassID classid, mxComplexity complexity, bool cleared) {
    const std::size_t size = elementBytes::ofNumericClass(classid);
    if (complexity != mxREAL || size == 0)
        error_with_id((std::string("mextoolbox:") + moduleName + ":class").c_str(),
                      "%s: the native Octave build creates real numeric and logical arrays only.",
                      moduleName);
    std::size_t count = 1;
    for (int k = 0; k < dims.ndims(); ++k) {
        const std::size_t extent = static_cast<std::size_t>(dims(k));
        if (extent != 0 && count > SIZE_MAX / size / extent) outOfMemory();
        count *= extent;
    }
    auto array = std::make_unique<NativeArray>();
    array->classid = classid;
    array->dims = dims;
    try {
        array->block = withElementType(classid, [&](auto* element, auto*) {
            return allocateFor<std::remove_pointer_t<decltype(element)>>(count);
        });
    } catch (const std::bad_alloc&) {
        outOfMemory();
    }
    // The advice comes before any write, so that the module's writes fault in huge pages.
    hugepages::adviseHugePages(array->block, count * size);
    if (cleared) std::memset(array->block, 0, count * size);
    NativeArray* created = array.get();
    call().outputs.push_back(std::move(array));
    return created;
}

dim_vector matrixDims(std::size_t rows, std::size_t cols) {
    const std::size_t most = static_cast<std::size_t>(dim_vector::dim_max());
    if (rows > most || cols > most) outOfMemory();
    return dim_vector(static_cast<octave_idx_type>(rows), static_cast<octave_idx_type>(cols));
}

// The value that takes over an output's block; the output no longer owns it.
octave_value adoptOutput(NativeArray& array) {
    if (!array.block) return octave_value();  // already handed over (one array in two slots)
    if (array.sparse) {
        Sparse<double> adopted(array.dims, static_cast<octave_idx_type>(array.nzmax),
                               static_cast<double*>(array.block), array.rowIndices, array.columnStarts);
        array.block = nullptr, array.rowIndices = nullptr, array.columnStarts = nullptr;
        return octave_value(SparseMatrix(adopted));
    }
    return withElementType(array.classid, [&](auto* element, auto* type) {
        return adopt<std::remove_pointer_t<decltype(type)>, std::remove_pointer_t<decltype(element)>>(array);
    });
}

// Octave keeps these forms without a plain block of elements of their own.
const char* specialForm(const octave_value& value) {
    if (value.is_diag_matrix()) return "a diagonal matrix";
    if (value.is_range()) return "a range";
    if (value.is_perm_matrix()) return "a permutation matrix";
    if (value.mex_get_data() == nullptr && !value.isempty()) return "a special form of storage";
    return nullptr;
}

}  // namespace

// ---- the host layer's operations ----

// Hidden, as mexhost.h declares them in this build: Octave exports MEX functions of
// the same names, and the module's calls must reach these.
#if defined(__GNUC__)
#pragma GCC visibility push(hidden)
#endif
extern "C" {

size_t mxGetM(const NativeArray* array) { return static_cast<size_t>(array->dims(0)); }

size_t mxGetN(const NativeArray* array) {
    size_t count = 1;
    for (int k = 1; k < array->dims.ndims(); ++k) count *= static_cast<size_t>(array->dims(k));
    return count;
}

size_t mxGetNumberOfElements(const NativeArray* array) { return static_cast<size_t>(array->dims.numel()); }

// The SparseMatrix of a real sparse double input, taken once: a copy of the handle
// that shares Octave's storage, read only through const access so nothing is unshared.
static const SparseMatrix& sparseOf(const NativeArray* array) {
    NativeArray* input = const_cast<NativeArray*>(array);
    if (!input->sparseTaken) {
        input->sparseDouble = array->value.sparse_matrix_value();
        input->sparseTaken = true;
    }
    return input->sparseDouble;
}

// An input's own block, through const access so that Octave neither copies nor
// unshares it. Complex arrays (interleaved in Octave) and forms without a plain block
// give a full real copy, kept for the rest of the call.
double* mxGetPr(const NativeArray* array) {
    if (array->block) return static_cast<double*>(array->block);
    // A real sparse double gives its stored values in place, even when it stores none.
    if (array->sparse && array->classid == mxDOUBLE_CLASS && !array->complex)
        return const_cast<double*>(sparseOf(array).data());
    const void* data = nullptr;
    if (!array->complex) data = array->value.mex_get_data();
    if (!data && (array->value.isnumeric() || array->value.islogical())) {
        NativeArray* input = const_cast<NativeArray*>(array);
        if (input->fullCopy.is_undefined()) {
            octave_value full = array->value.full_value();
            if (array->complex)
                full = full.is_single_type() ? octave_value(real(full.float_complex_array_value()))
                                             : octave_value(real(full.complex_array_value()));
            input->fullCopy = full;
        }
        data = input->fullCopy.mex_get_data();
    }
    return static_cast<double*>(const_cast<void*>(data));
}

void* mxGetData(const NativeArray* array) { return mxGetPr(array); }

size_t mxGetNumberOfDimensions_730(const NativeArray* array) {
    return static_cast<size_t>(array->dims.ndims());
}

const size_t* mxGetDimensions_730(const NativeArray* array) {
    NativeArray* known = const_cast<NativeArray*>(array);
    if (known->wideDims.empty())
        for (int k = 0; k < array->dims.ndims(); ++k)
            known->wideDims.push_back(static_cast<size_t>(array->dims(k)));
    return known->wideDims.data();
}

mxClassID mxGetClassID(const NativeArray* array) { return array->classid; }
bool mxIsDouble(const NativeArray* array) { return array->classid == mxDOUBLE_CLASS; }
bool mxIsSingle(const NativeArray* array) { return array->classid == mxSINGLE_CLASS; }
bool mxIsInt32(const NativeArray* array) { return array->classid == mxINT32_CLASS; }
bool mxIsComplex(const NativeArray* array) { return array->complex; }
bool mxIsSparse(const NativeArray* array) { return array->sparse; }

// Row indices and column starts of a real sparse double input, where Octave keeps
// them. The layer's index type must have the width of Octave's: anything else would
// need a copy of every index, so such an Octave is refused when this file is built.
static_assert(sizeof(octave_idx_type) == sizeof(mwIndex),
              "this Octave's index type is not 64 bits wide: sparse input cannot be read in place");

mwIndex* mxGetIr_730(const NativeArray* array) {
    if (array->rowIndices) return reinterpret_cast<mwIndex*>(array->rowIndices);
    if (!array->sparse || array->classid != mxDOUBLE_CLASS || array->complex) return nullptr;
    return reinterpret_cast<mwIndex*>(const_cast<octave_idx_type*>(sparseOf(array).ridx()));
}

mwIndex* mxGetJc_730(const NativeArray* array) {
    if (array->columnStarts) return reinterpret_cast<mwIndex*>(array->columnStarts);
    if (!array->sparse || array->classid != mxDOUBLE_CLASS || array->complex) return nullptr;
    return reinterpret_cast<mwIndex*>(const_cast<octave_idx_type*>(sparseOf(array).cidx()));
}

size_t mxGetNzmax_730(const NativeArray* array) {
    if (array->columnStarts) return array->nzmax;
    if (!array->sparse || array->classid != mxDOUBLE_CLASS || array->complex) return 0;
    return static_cast<size_t>(sparseOf(array).nzmax());
}

NativeArray* mxCreateDoubleMatrix_700(int rows, int cols, mxComplexity complexity) {
    if (rows < 0 || cols < 0) error("%s: Negative array dimensions are not allowed.", moduleName);
    return createOutput(matrixDims(rows, cols), mxDOUBLE_CLASS, complexity, true);
}

NativeArray* mxCreateNumericArray_700(int ndim, const int* dims, mxClassID classid, mxComplexity complexity) {
    dim_vector sizes = dim_vector::alloc(std::max(ndim, 2));
    sizes(0) = ndim > 0 ? 1 : 0;
    sizes(1) = ndim > 0 ? 1 : 0;
    for (int k = 0; k < ndim; ++k) {
        if (dims[k] < 0) error("%s: Negative array dimensions are not allowed.", moduleName);
        sizes(k) = dims[k];
    }
    return createOutput(sizes, classid, complexity, true);
}

NativeArray* mxCreateUninitNumericMatrix(size_t rows, size_t cols, mxClassID classid,
                                         mxComplexity complexity) {
    return createOutput(matrixDims(rows, cols), classid, complexity, false);
}

// A sparse output: values and row indices unfilled (the module writes those it
// stores), column starts cleared. Octave's own sparse arrays keep room for at least
// one value, as here.
NativeArray* mxCreateSparse_730(size_t rows, size_t cols, size_t nzmax, mxComplexity complexity) {
    if (complexity != mxREAL)
        error_with_id((std::string("mextoolbox:") + moduleName + ":class").c_str(),
                      "%s: the native Octave build creates real sparse arrays only.", moduleName);
    const dim_vector dims = matrixDims(rows, cols);
    const std::size_t capacity = std::max<std::size_t>(nzmax, 1);
    const std::size_t most = static_cast<std::size_t>(dim_vector::dim_max());
    if (capacity > most || capacity > SIZE_MAX / sizeof(double) || cols >= SIZE_MAX / sizeof(octave_idx_type))
        outOfMemory();
    auto array = std::make_unique<NativeArray>();
    array->classid = mxDOUBLE_CLASS;
    array->sparse = true;
    array->dims = dims;
    array->nzmax = capacity;
    NativeArray* created = array.get();
    call().outputs.push_back(std::move(array));  // freed with the call from here on
    try {
        created->block = allocateFor<double>(capacity);
        created->rowIndices = static_cast<octave_idx_type*>(allocateFor<octave_idx_type>(capacity));
        created->columnStarts = static_cast<octave_idx_type*>(allocateFor<octave_idx_type>(cols + 1));
    } catch (const std::bad_alloc&) {
        outOfMemory();
    }
    hugepages::adviseHugePages(created->block, capacity * sizeof(double));
    hugepages::adviseHugePages(created->rowIndices, capacity * sizeof(octave_idx_type));
    hugepages::adviseHugePages(created->columnStarts, (cols + 1) * sizeof(octave_idx_type));
    std::memset(created->columnStarts, 0, (cols + 1) * sizeof(octave_idx_type));
    return created;
}

// A char input's text, one byte per character as Octave keeps it.
int mxGetString_730(const NativeArray* array, char* text, size_t size) {
    if (size == 0) return 1;
    text[0] = '\0';
    if (array->classid != mxCHAR_CLASS) return 1;
    if (array->dims.numel() == 0) return 0;
    if (array->dims.ndims() > 2 || array->dims(0) > 1) return 1;  // several rows: no one text
    const std::string value = array->value.char_matrix_value().row_as_string(0);
    const std::size_t copied = std::min(value.size(), size - 1);
    std::memcpy(text, value.data(), copied);
    text[copied] = '\0';
    return copied == value.size() ? 0 : 1;
}

// Scratch for one call, zero-filled. A large block comes fresh from the system, whose
// pages are zero until written, so the fill costs nothing then.
void* mxCalloc(size_t count, size_t size) {
    void* block = (count == 0 || size == 0) ? std::calloc(1, 1) : std::calloc(count, size);
    if (!block) outOfMemory();
    hugepages::adviseHugePages(block, count * size);
    call().scratch.push_back(block);
    return block;
}

void mxFree(void* block) {
    if (!block) return;
    if (currentCall) {
        auto& blocks = currentCall->scratch;
        blocks.erase(std::remove(blocks.begin(), blocks.end(), block), blocks.end());
    }
    std::free(block);
}

// The message as Octave's MEX interface gives it: "NAME: " before the module's text.
void mexErrMsgIdAndTxt(const char* identifier, const char* format, ...) {
    const std::string prefixed = std::string(moduleName) + ": " + (format ? format : "");
    va_list args;
    va_start(args, format);
    verror_with_id(identifier, prefixed.c_str(), args);
    va_end(args);
    std::abort();  // not reached: the error call throws
}

void mexErrMsgTxt(const char* message) { error("%s: %s", moduleName, message ? message : ""); }

int mexPrintf(const char* format, ...) {
    va_list args;
    va_start(args, format);
    va_list again;
    va_copy(again, args);
    const int length = std::vsnprintf(nullptr, 0, format, args);
    va_end(args);
    std::string text(length > 0 ? static_cast<std::size_t>(length) : 0, '\0');
    if (length > 0) std::vsnprintf(&text[0], text.size() + 1, format, again);
    va_end(again);
    octave_stdout << text;
    return length;
}

// Ctrl-C: when Octave has an interrupt pending, octave_quit throws Octave's interrupt
// exception, which abandons the call as it abandons Octave's own functions.
void mextoolboxPollInterrupt(void) { octave_quit(); }

const char* mextoolboxStorageForm(const NativeArray* array) {
    return array->block ? nullptr : specialForm(array->value);
}

// The module's entry, defined by its source.
void mexFunction(int nlhs, NativeArray* plhs[], int nrhs, const NativeArray* prhs[]);

}  // extern "C"
#if defined(__GNUC__)
#pragma GCC visibility pop
#endif

namespace {

octave_value_list callModule(const octave_value_list& args, int nargout) {
    Call call;
    const int nrhs = args.length();
    std::vector<const NativeArray*> prhs(static_cast<std::size_t>(nrhs) + 1, nullptr);
    for (int k = 0; k < nrhs; ++k) {
        auto input = std::make_unique<NativeArray>();
        input->value = args(k);
        input->classid = classOf(input->value);
        input->complex = input->value.iscomplex();
        input->sparse = input->value.issparse();
        input->dims = input->value.dims();
        prhs[k] = input.get();
        call.inputs.push_back(std::move(input));
    }
    // Exactly the slots the host gives: max(nargout, 1).
    const int slots = std::max(nargout, 1);
    std::vector<NativeArray*> plhs(static_cast<std::size_t>(slots), nullptr);
    mexFunction(nargout, plhs.data(), nrhs, prhs.data());

    octave_value_list results;
    for (int k = 0; k < slots; ++k) {
        if (plhs[k]) results(k) = adoptOutput(*plhs[k]);
    }
    return results;
}

// The help text is the one in NAME.m beside the module file, read as Octave reads an
// m-file's help, so that it is written once.
std::string helpText(const octave::dynamic_library& library) {
    std::string file = library.file_name();
    const std::size_t dot = file.rfind('.');
    if (dot == std::string::npos) return "";
    file = file.substr(0, dot) + ".m";
    try {
        const octave_value_list text = octave::feval("get_help_text_from_file", octave_value(file), 1);
        if (text.length() > 0 && text(0).is_string()) return text(0).string_value();
    } catch (const octave::execution_exception&) {
    }
    return "";
}

}  // namespace

// What Octave looks up in NAME.oct: the installer G<NAME>, which makes the function.
extern "C" OCTAVE_EXPORT octave_function* MEXTOOLBOX_JOIN(G, MEX_MODULE_NAME)(
    const octave::dynamic_library& library, bool relative) {
    check_version(OCTAVE_API_VERSION, moduleName);
    octave_dld_function* function =
        octave_dld_function::create(callModule, library, moduleName, helpText(library));
    if (relative) function->mark_relative();
    return function;
}
