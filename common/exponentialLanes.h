// exp on W lanes at once with the bits of mexmath::exp in every lane.
//
// expLanes<W>(y, x) runs the steps of expDetail::expWith<true> (the fused variant) on a
// vector of W doubles, with the FMA instructions of AVX2 (W = 4) or AVX-512 (W = 8)
// and the table read entry by entry. Only arguments with 2^-54 <= |x| < 512 take these
// steps, as they do in the scalar code; a vector holding any other argument (0, a
// subnormal, |x| >= 512, infinities, NaN) gives those lanes to the scalar exp. W = 1
// is mexmath::exp itself.
//
// The wide paths give glibc's bits only where glibc takes its fused variant, so a
// caller takes them only when lanesAvailable() offers the width, from a function built
// for that path (target("avx2,fma") with W = 4, target("avx512f") with W = 8).
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "exponential.h"
#include "simd.h"
#include "simdVector.h"

// The 32-bit builds keep the scalar exp.
#if MEX_SIMD_X86 && defined(__x86_64__)
#define MEX_EXP_LANES 1
#else
#define MEX_EXP_LANES 0
#endif

namespace mexmath {

// The widest path of expLanes that gives mexmath::exp's bits on this processor.
inline simd::Level lanesAvailable() {
#if MEX_EXP_LANES
    if (expVariant() == ExpVariant::fused) return simd::level();
#endif
    return simd::Level::plain;
}

MEX_SIMD_VECTOR_CODE_BEGIN

namespace expLanesDetail {

#if MEX_EXP_LANES
template <int W>
using Doubles = typename simd::Vector<double, W>::type;
template <int W>
using Words = typename simd::Vector<std::uint64_t, W>::type;

// a * b + c rounded once, into `sum` (which holds c). GCC's FMA intrinsics and
// builtins exist only in functions built for FMA, and a helper that calls them could
// then be inlined only into callers of that same target; the instruction itself
// inlines into either vector path.
template <int W>
MEX_SIMD_INLINE void mulAddTo(Doubles<W>& sum, const Doubles<W>& a, const Doubles<W>& b) {
    asm("vfmadd231pd %2, %1, %0" : "+v"(sum) : "v"(a), "v"(b));
}

// The table's tails and scales of entries `index`: each entry's two words by one
// 16-byte load, put together and split into the two vectors by shuffles. (Two gather
// instructions took 45% longer on 8 lanes, 25% on 4, on this project's AMD machine.)
template <int W>
MEX_SIMD_INLINE void tableEntries(Words<W>& tails, Words<W>& scales, const Words<W>& index) {
    typedef std::uint64_t Pair __attribute__((vector_size(16)));
    typedef std::uint64_t Quad __attribute__((vector_size(32)));
    std::uint64_t at[W];
    std::memcpy(at, &index, sizeof at);
    Pair pair[W];
    for (int lane = 0; lane < W; ++lane) std::memcpy(&pair[lane], &expDetail::table[at[lane]], sizeof(Pair));
    if constexpr (W == 4) {
        const Quad low = __builtin_shufflevector(pair[0], pair[1], 0, 1, 2, 3);
        const Quad high = __builtin_shufflevector(pair[2], pair[3], 0, 1, 2, 3);
        tails = __builtin_shufflevector(low, high, 0, 2, 4, 6);
        scales = __builtin_shufflevector(low, high, 1, 3, 5, 7);
    } else {
        static_assert(W == 8, "tables read into 4 or 8 lanes");
        const Quad q0 = __builtin_shufflevector(pair[0], pair[1], 0, 1, 2, 3);
        const Quad q1 = __builtin_shufflevector(pair[2], pair[3], 0, 1, 2, 3);
        const Quad q2 = __builtin_shufflevector(pair[4], pair[5], 0, 1, 2, 3);
        const Quad q3 = __builtin_shufflevector(pair[6], pair[7], 0, 1, 2, 3);
        const Words<8> low = __builtin_shufflevector(q0, q1, 0, 1, 2, 3, 4, 5, 6, 7);
        const Words<8> high = __builtin_shufflevector(q2, q3, 0, 1, 2, 3, 4, 5, 6, 7);
        tails = __builtin_shufflevector(low, high, 0, 2, 4, 6, 8, 10, 12, 14);
        scales = __builtin_shufflevector(low, high, 1, 3, 5, 7, 9, 11, 13, 15);
    }
}

// Whether any lane of `mask` is not 0, by one test instruction.
template <int W>
MEX_SIMD_INLINE bool anyLane(const Words<W>& mask) {
    bool any;
    if constexpr (W == 4) {
        asm("vptest %[mask], %[mask]" : "=@ccnz"(any) : [mask] "x"(mask));
    } else {
        unsigned short lanes;
        asm("vptestmq %[mask], %[mask], %[lanes]\n\tkortestw %[lanes], %[lanes]"
            : [lanes] "=&Yk"(lanes), "=@ccnz"(any)
            : [mask] "v"(mask));
    }
    return any;
}
#endif

}  // namespace expLanesDetail

// y = exp(x) lane by lane (an output argument: a vector returned by value would draw
// GCC's warning on the ABI of AVX values from the translation units that use it).
template <int W>
MEX_SIMD_INLINE void expLanes(typename simd::Vector<double, W>::type& y,
                              const typename simd::Vector<double, W>::type& x) {
    if constexpr (W == 1) {
        y = exp(x);
    } else {
#if MEX_EXP_LANES
        using namespace expDetail;
        using D = expLanesDetail::Doubles<W>;
        using U = expLanesDetail::Words<W>;
        const U bits = (U)x;
        const U abstop = (bits >> 52) & 0x7ff;
        // Lanes outside 2^-54 <= |x| < 512 (the wrap below 2^-54 included), as expWith tells them.
        const U special = (U)((abstop - top12(0x1p-54)) >= (top12(512.0) - top12(0x1p-54)));
        using expLanesDetail::mulAddTo;
        D kd = D{} + shift;
        mulAddTo<W>(kd, D{} + invLn2N, x);
        const U ki = (U)kd;
        kd = kd - shift;
        D r = x;
        mulAddTo<W>(r, kd, D{} + negLn2HiN);
        mulAddTo<W>(r, kd, D{} + negLn2LoN);
        const U index = ki & (tableSize - 1);
        const U top = ki << (52 - tableBits);
        U tailBits, scaleBits;
        expLanesDetail::tableEntries<W>(tailBits, scaleBits, index);
        const D tail = (D)tailBits;
        const D scale = (D)(scaleBits + top);
        // tmp = (r2 * r2) * (c4 + r c5) + (tail + r + r2 (c2 + r c3)), each a * b + c rounded once.
        const D r2 = r * r;
        D low = D{} + c2, high = D{} + c4, tmp = tail + r;
        mulAddTo<W>(low, r, D{} + c3);
        mulAddTo<W>(high, r, D{} + c5);
        mulAddTo<W>(tmp, r2, low);
        mulAddTo<W>(tmp, r2 * r2, high);
        y = scale;
        mulAddTo<W>(y, scale, tmp);
        if (expLanesDetail::anyLane<W>(special)) {
            for (int lane = 0; lane < W; ++lane)
                if (special[lane]) y[lane] = expFused(x[lane]);
        }
#else
        static_assert(W == 1, "no wide exp in this build");
        y = x;
#endif
    }
}

// y[k] = exp(x[k]) for k < count on each path, for the tests and for callers whose
// arguments are already in an array; x and y may be the same.
template <int W>
MEX_SIMD_INLINE void expEach(const double* x, double* y, std::size_t count) {
    using D = typename simd::Vector<double, W>::type;
    std::size_t k = 0;
    for (; k + W <= count; k += W) {
        D lanes;
        expLanes<W>(lanes, simd::load<D>(x + k));
        simd::store(y + k, lanes);
    }
    for (; k < count; ++k) y[k] = exp(x[k]);
}

#if MEX_EXP_LANES
__attribute__((target("avx2,fma"))) inline void expEachAvx2(const double* x, double* y, std::size_t count) {
    expEach<4>(x, y, count);
}
__attribute__((target("avx512f"))) inline void expEachAvx512(const double* x, double* y, std::size_t count) {
    expEach<8>(x, y, count);
}
#endif

// expEach on the given path (which lanesAvailable() must offer).
inline void expEach(simd::Level level, const double* x, double* y, std::size_t count) {
#if MEX_EXP_LANES
    if (level == simd::Level::avx512) return expEachAvx512(x, y, count);
    if (level == simd::Level::avx2) return expEachAvx2(x, y, count);
#endif
    (void)level;
    expEach<1>(x, y, count);
}

MEX_SIMD_VECTOR_CODE_END

}  // namespace mexmath
