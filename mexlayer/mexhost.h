// The thin layer between a module and its host.
//
// Modules include this header and nothing else of the host. It offers the host
// operations under the host's own names. Four hosts stand behind it:
//   MEX_HOST_OCTAVE        - GNU Octave's MEX API (the `_700` creation calls are mapped
//                            here);
//   MEX_HOST_OCTAVE_NATIVE - the Octave adapter (mexlayer/octaveHost.cpp), which implements
//                            the declarations below over Octave's own arrays;
//   otherwise              - the host libraries libmx/libmex/libmat, either MATLAB's own
//                            or the project's stand-in (standin/).
// All but the first share the declarations below.
#pragma once

#include <cstddef>

#include "glibcVersions.h"

#if defined(MEX_HOST_OCTAVE)

#include <mex.h>

// Octave has no `_700` entry points; its own calls take pointer-wide sizes.
inline mxArray* mxCreateDoubleMatrix_700(int rows, int cols, mxComplexity complexity) {
    return mxCreateDoubleMatrix(static_cast<mwSize>(rows), static_cast<mwSize>(cols), complexity);
}

// Sparse arrays: Octave's calls have no suffix; its index type mwIndex is its own
// (a 64-bit signed integer in current releases).
inline mwIndex* mxGetIr_730(const mxArray* array) { return mxGetIr(array); }
inline mwIndex* mxGetJc_730(const mxArray* array) { return mxGetJc(array); }
inline std::size_t mxGetNzmax_730(const mxArray* array) {
    return static_cast<std::size_t>(mxGetNzmax(array));
}
inline mxArray* mxCreateSparse_730(std::size_t rows, std::size_t cols, std::size_t nzmax,
                                   mxComplexity complexity) {
    return mxCreateSparse(static_cast<mwSize>(rows), static_cast<mwSize>(cols), static_cast<mwSize>(nzmax),
                          complexity);
}
inline int mxGetString_730(const mxArray* array, char* text, std::size_t size) {
    return mxGetString(array, text, static_cast<mwSize>(size));
}

#else

// In the native Octave build the adapter's functions share their names with Octave's
// own MEX functions, which Octave exports: hidden, the module's calls bind to the
// adapter in its own file whatever the link's export list.
#if defined(MEX_HOST_OCTAVE_NATIVE) && defined(__GNUC__)
#pragma GCC visibility push(hidden)
#define MEXHOST_VISIBILITY_PUSHED
#endif

extern "C" {

typedef struct mxArray_tag mxArray;

// Class codes as the host numbers them.
typedef enum {
    mxUNKNOWN_CLASS = 0,
    mxCELL_CLASS = 1,
    mxSTRUCT_CLASS = 2,
    mxLOGICAL_CLASS = 3,
    mxCHAR_CLASS = 4,
    mxVOID_CLASS = 5,
    mxDOUBLE_CLASS = 6,
    mxSINGLE_CLASS = 7,
    mxINT8_CLASS = 8,
    mxUINT8_CLASS = 9,
    mxINT16_CLASS = 10,
    mxUINT16_CLASS = 11,
    mxINT32_CLASS = 12,
    mxUINT32_CLASS = 13,
    mxINT64_CLASS = 14,
    mxUINT64_CLASS = 15,
    mxFUNCTION_CLASS = 16
} mxClassID;

typedef enum { mxREAL = 0, mxCOMPLEX = 1 } mxComplexity;

// The host's type of the row indices and column starts of a sparse array: as wide as
// a pointer (64 bits in 64-bit hosts, 32 bits in 32-bit ones).
typedef size_t mwIndex;

// libmx
size_t mxGetM(const mxArray* array);
size_t mxGetN(const mxArray* array);
double* mxGetPr(const mxArray* array);
mxClassID mxGetClassID(const mxArray* array);
bool mxIsDouble(const mxArray* array);
bool mxIsInt32(const mxArray* array);
mxArray* mxCreateDoubleMatrix_700(int rows, int cols, mxComplexity complexity);
mxArray* mxCreateNumericArray_700(int ndim, const int* dims, mxClassID classid, mxComplexity complexity);
#if !defined(_WIN32)
// An M x N array whose elements are left as the allocator gave them: the module writes
// every element (or clears what must be zero) itself, and the host spends no pass over
// the block filling it. Its sizes are pointer-wide. Documented since R2015a.
mxArray* mxCreateUninitNumericMatrix(size_t rows, size_t cols, mxClassID classid, mxComplexity complexity);
#endif
// Scratch memory for one call, zero-filled. Blocks still held when the host abandons
// the call (or when it returns) are freed by the host.
void* mxCalloc(size_t count, size_t size);
void mxFree(void* block);
// Queries used only to reject input a module cannot handle.
size_t mxGetNumberOfElements(const mxArray* array);
bool mxIsComplex(const mxArray* array);
bool mxIsSparse(const mxArray* array);
bool mxIsSingle(const mxArray* array);
// A sparse matrix is stored by columns: column j's stored values are mxGetPr(array)[k]
// for k in [jc[j], jc[j+1]), with row indices ir[k], rising within a column; jc has
// one entry more than the matrix has columns, and jc[columns] values are stored of the
// room for mxGetNzmax. These are the host's pointer-wide ("_730") calls: its calls
// without the suffix would give 32-bit indices, which a 64-bit host does not store.
mwIndex* mxGetIr_730(const mxArray* array);
mwIndex* mxGetJc_730(const mxArray* array);
size_t mxGetNzmax_730(const mxArray* array);
// A rows x cols sparse double array with room for nzmax stored values (at least one);
// its column starts are all 0 (no value stored) until the module fills them.
mxArray* mxCreateSparse_730(size_t rows, size_t cols, size_t nzmax, mxComplexity complexity);
// A char array's text, as one-byte characters and a terminating zero, into `text` of
// `size` bytes; nonzero when the array is not char or the text does not fit.
int mxGetString_730(const mxArray* array, char* text, size_t size);
// Dimensions (at least two) and the data block of an array of any numeric class. The
// host's libmx offers the dimension queries under these names with size_t sizes (its
// 64-bit interface); modules call them by their documented names, given below.
size_t mxGetNumberOfDimensions_730(const mxArray* array);
const size_t* mxGetDimensions_730(const mxArray* array);
void* mxGetData(const mxArray* array);

// libmex
#if defined(__GNUC__)
__attribute__((noreturn))
#endif
void mexErrMsgTxt(const char* message);
// The error call with an identifier ("component:reason") that callers can catch by;
// the message is a printf format, so text of unknown content goes through "%s".
#if defined(__GNUC__)
__attribute__((noreturn, format(printf, 2, 3)))
#endif
void mexErrMsgIdAndTxt(const char* identifier, const char* format, ...);
int mexPrintf(const char* format, ...);

// What every module exports.
void mexFunction(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[]);
const char* mexVersion(void);

}  // extern "C"

#if defined(MEXHOST_VISIBILITY_PUSHED)
#pragma GCC visibility pop
#endif

inline size_t mxGetNumberOfDimensions(const mxArray* array) { return mxGetNumberOfDimensions_730(array); }
inline const size_t* mxGetDimensions(const mxArray* array) { return mxGetDimensions_730(array); }

#if defined(_WIN32)
// The Windows modules keep to the creation calls of the oldest hosts they load into
// (32-bit MATLABs before R2015a's unfilled creation), so the unfilled creation is the
// zero-filled one there. 64-bit Windows MATLAB R2018a has the unfilled call too; the
// Windows build's import list (libmx.def) and stand-in DLL would need it first.
inline mxArray* mxCreateUninitNumericMatrix(size_t rows, size_t cols, mxClassID classid,
                                            mxComplexity complexity) {
    const int dims[2] = {static_cast<int>(rows), static_cast<int>(cols)};
    return mxCreateNumericArray_700(2, dims, classid, complexity);
}
#endif

#endif

// Whether an input's data block is the array's own storage, the storage an in-place
// module updates. Octave keeps some arrays in another form (a diagonal matrix, a
// range, a permutation matrix) and hands a module a temporary full copy of them, which
// an in-place update would change in vain; the native Octave build names that form
// here. Null means the block is the array's own; the other hosts always say so.
#if defined(MEX_HOST_OCTAVE_NATIVE)
#if defined(__GNUC__)
#pragma GCC visibility push(hidden)
#endif
extern "C" const char* mextoolboxStorageForm(const mxArray* array);
#if defined(__GNUC__)
#pragma GCC visibility pop
#endif
#else
inline const char* mextoolboxStorageForm(const mxArray*) { return nullptr; }
#endif

// Interrupts (Ctrl-C). Long modules call pollInterrupt() between blocks of work. It
// returns at once unless the user asked the host to stop the call; then, like the error
// call, it does not return: the call is abandoned and the host frees every array and
// scratch block the call created. Every module file links with no undefined symbol
// beyond the host's libraries and the runtimes (macOS links MEX files with
// -undefined error), so each host's check is reached in a way of its own:
//   native Octave - the adapter, compiled into the same .oct, asks Octave;
//   Octave's MEX  - its interface offers no such query: no call is ever stopped;
//   MATLAB        - libut's utIsInterruptPending, looked up at run time
//                   (mexlayer/matlabInterrupt.h); a host without it stops no call.
#if defined(MEX_HOST_OCTAVE_NATIVE)
#if defined(__GNUC__)
#pragma GCC visibility push(hidden)
#endif
extern "C" void mextoolboxPollInterrupt(void);
#if defined(__GNUC__)
#pragma GCC visibility pop
#endif
inline void pollInterrupt() { mextoolboxPollInterrupt(); }
#elif defined(MEX_HOST_OCTAVE)
inline void pollInterrupt() {}
#else
#include "matlabInterrupt.h"
#endif
