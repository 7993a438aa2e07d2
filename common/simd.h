// Run-time choice of the vector path, shared by every module that has one.
//
// A module compiles its wide loops for AVX2 and AVX-512 with target attributes, keeps a
// plain loop for every other processor, and asks simd::level() which to take. Every
// path gives the same bits as the plain loop; the paths differ only in speed.
//
// The environment variable MEXTOOLBOX_SIMD (plain, avx2 or avx512, in any case) caps
// the level, so the tests can run each path on a machine that has them all. It never
// raises the level above what the processor offers; other values are ignored.
#pragma once

#include "settings.h"

#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
#define MEX_SIMD_X86 1
#include <immintrin.h>
#else
#define MEX_SIMD_X86 0
#endif

namespace simd {

enum class Level { plain = 0, avx2 = 1, avx512 = 2 };

// The widest path this processor runs.
inline Level processorLevel() {
#if MEX_SIMD_X86
    if (__builtin_cpu_supports("avx512f")) return Level::avx512;
    if (__builtin_cpu_supports("avx2")) return Level::avx2;
#endif
    return Level::plain;
}

// The level named by MEXTOOLBOX_SIMD, or avx512 when it is unset or unknown.
inline Level requestedLevel() {
    if (settings::isSetTo("MEXTOOLBOX_SIMD", "plain")) return Level::plain;
    if (settings::isSetTo("MEXTOOLBOX_SIMD", "avx2")) return Level::avx2;
    return Level::avx512;
}

// The path to take: what the processor offers, capped by the request. Read once per
// call of a module, so a test can switch paths between calls.
inline Level level() {
    const Level offered = processorLevel();
    const Level requested = requestedLevel();
    return static_cast<int>(requested) < static_cast<int>(offered) ? requested : offered;
}

}  // namespace simd
