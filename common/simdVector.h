// The vector type the vector paths are written over, so that each loop is written
// once and compiled for every path: a function template on the lane count W, called
// from one small function per target attribute (see simd.h), which the compiler
// builds with that path's instructions.
//
// simd::Vector<T, W>::type is W elements of T as one value: GCC's vector extension,
// whose +, -, *, / work lane by lane with the rounding of T, and whose comparisons give
// a lane mask that the conditional operator takes (mask ? a : b, lane by lane). A
// scalar operand of these operators stands for W copies of itself. W = 1 is T itself,
// and the only width other compilers get: there the plain loops alone are built.
#pragma once

#include <cstring>

#include "simd.h"

// GCC and Clang must inline the helpers into each vector path's function, whose target
// they share; other compilers have only the plain path and inline as they see fit.
#if defined(__GNUC__)
#define MEX_SIMD_INLINE [[gnu::always_inline]] inline
#else
#define MEX_SIMD_INLINE inline
#endif

// Vector code returns vectors by value, but only from functions that are always
// inlined into one vector path's function, so the compiler's warning that such a
// return's ABI depends on AVX never applies: code that uses the vector type goes
// between these two marks, which turn that warning off. Vector arguments are passed by
// reference, whose ABI is the same on every path.
#if defined(__GNUC__)
#define MEX_SIMD_VECTOR_CODE_BEGIN \
    _Pragma("GCC diagnostic push") _Pragma("GCC diagnostic ignored \"-Wpsabi\"")
#define MEX_SIMD_VECTOR_CODE_END _Pragma("GCC diagnostic pop")
#else
#define MEX_SIMD_VECTOR_CODE_BEGIN
#define MEX_SIMD_VECTOR_CODE_END
#endif

namespace simd {

template <class T, int W>
struct Vector;
#if MEX_SIMD_X86
template <class T, int W>
struct Vector {
    typedef T type __attribute__((vector_size(W * sizeof(T))));
};
#endif
template <class T>
struct Vector<T, 1> {
    typedef T type;
};

MEX_SIMD_VECTOR_CODE_BEGIN

// Loads and stores at any alignment: memcpy of one vector, which GCC compiles to one
// unaligned vector load or store.
template <class V, class T>
MEX_SIMD_INLINE V load(const T* from) {
    V value;
    std::memcpy(&value, from, sizeof value);
    return value;
}

template <class V, class T>
MEX_SIMD_INLINE void store(T* to, const V& value) {
    std::memcpy(to, &value, sizeof value);
}

MEX_SIMD_VECTOR_CODE_END

}  // namespace simd
