// Row kernels of the row-wise modules, on the element type T (double or float).
//
// Each row's sum runs in type T, one term at a time in increasing column order. The
// data are column-major, so visiting one row at a time would stride by M through
// memory. Instead the rows are taken in blocks: for a block, the columns are walked
// in storage order while one running sum per row is kept, which adds the terms of
// every row in exactly the same order as the row-at-a-time loop and so gives the same
// bits. Neighbouring rows are independent, so a vector of W rows advances together:
// W lanes, each one row's sum in its own order. The same loops are compiled plain and,
// on x86-64, for AVX2 and AVX-512, and simd::level() picks one per call.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstddef>

#include "blocks.h"
#include "simd.h"
#include "simdVector.h"

// The 32-bit builds (Windows and its Linux twin) keep the plain SSE2 loop.
#if MEX_SIMD_X86 && defined(__x86_64__)
#define MEX_ROWWISE_WIDE 1
#else
#define MEX_ROWWISE_WIDE 0
#endif

namespace rowwise {

// Rows per block: large enough that each column's run of a block spans several pages
// (hardware prefetch stops at page boundaries), small enough that the block's slice
// of the input (blockRows x N elements) mostly stays in cache for the second pass,
// which walks the columns backwards so that it starts with those read last. Smaller
// blocks whose slice fits a level-2 cache measured no faster (bench/rowwise): short
// runs per column cost more than the reads they save.
constexpr int blockRows = 4096;

// 1 / sqrt(s), the square root and division in double; in the single path the
// reciprocal is then rounded to single. A zero sum gives +inf, an overflowed one 0.
template <class T>
T reciprocalNorm(T sumOfSquares) {
    const double norm = std::sqrt(static_cast<double>(sumOfSquares));
    return static_cast<T>(1.0 / norm);
}

namespace lanes {

using simd::load;
using simd::store;

MEX_SIMD_VECTOR_CODE_BEGIN

// Rows first..last-1 of sum += a .* b, column by column; columns k..k+3 are added in
// that order to the sum held in a register, which is the row-at-a-time order.
template <class T, int W>
MEX_SIMD_INLINE void addProducts(const T* A, const T* B, T* sum, int M, int N, int first, int last) {
    using V = typename simd::Vector<T, W>::type;
    const std::size_t stride = static_cast<std::size_t>(M);
    int k = 0;
    for (; N - k >= 4; k += 4) {
        const T* a = A + k * stride;
        const T* b = B + k * stride;
        int i = first;
        for (; last - i >= W; i += W) {
            V s = load<V>(sum + i);
            s = s + load<V>(a + i) * load<V>(b + i);
            s = s + load<V>(a + stride + i) * load<V>(b + stride + i);
            s = s + load<V>(a + 2 * stride + i) * load<V>(b + 2 * stride + i);
            s = s + load<V>(a + 3 * stride + i) * load<V>(b + 3 * stride + i);
            store(sum + i, s);
        }
        for (; i < last; ++i) {
            T s = sum[i];
            for (int c = 0; c < 4; ++c) {
                const T product = a[c * stride + i] * b[c * stride + i];
                s = s + product;
            }
            sum[i] = s;
        }
    }
    for (; k < N; ++k) {
        const T* a = A + k * stride;
        const T* b = B + k * stride;
        int i = first;
        for (; last - i >= W; i += W) store(sum + i, load<V>(sum + i) + load<V>(a + i) * load<V>(b + i));
        for (; i < last; ++i) {
            const T product = a[i] * b[i];
            sum[i] = sum[i] + product;
        }
    }
}

// Rows first..last-1 of Y = X .* scale, the last column first: the columns most
// recently read by the first pass are the likeliest still in cache.
template <class T, int W>
MEX_SIMD_INLINE void scaleColumns(const T* X, const T* scale, T* Y, int M, int N, int first, int last) {
    using V = typename simd::Vector<T, W>::type;
    for (int j = N - 1; j >= 0; --j) {
        const T* x = X + static_cast<std::size_t>(j) * M;
        T* y = Y + static_cast<std::size_t>(j) * M;
        int i = first;
        for (; last - i >= W; i += W) store(y + i, load<V>(x + i) * load<V>(scale + i));
        for (; i < last; ++i) y[i] = x[i] * scale[i];
    }
}

// The first column of Y holds each row's running sum and then its reciprocal until it
// is written last, so no scratch memory is needed.
template <class T, int W>
MEX_SIMD_INLINE void normaliseRows(const T* X, T* Y, int M, int N, int rowsPerBlock) {
    if (M == 0 || N == 0) return;
    for (int first = 0, last = 0; first < M; first = last) {
        last = blocks::blockEnd(first, rowsPerBlock, M);
        T* scale = Y;
        for (int i = first; i < last; ++i) scale[i] = T(0);
        addProducts<T, W>(X, X, scale, M, N, first, last);
        for (int i = first; i < last; ++i) scale[i] = reciprocalNorm(scale[i]);
        scaleColumns<T, W>(X, scale, Y, M, N, first, last);
    }
}

// As above, the first column of D holds the dot products until it is written last.
// The second pass reads C, not A and B, so larger blocks lose nothing.
template <class T, int W>
MEX_SIMD_INLINE void scaleRowsByDots(const T* A, const T* B, const T* C, T* D, int M, int N) {
    if (M == 0 || N == 0) return;
    for (int first = 0, last = 0; first < M; first = last) {
        last = blocks::blockEnd(first, blockRows, M);
        T* dot = D;
        for (int i = first; i < last; ++i) dot[i] = T(0);
        addProducts<T, W>(A, B, dot, M, N, first, last);
        scaleColumns<T, W>(C, dot, D, M, N, first, last);
    }
}

// The same loops for each vector path: 256-bit and 512-bit vectors, with only the
// instructions of that path (no fused multiply-add: none is asked for, and
// -ffp-contract=off forbids forming one).
#if MEX_ROWWISE_WIDE
template <class T>
__attribute__((target("avx2"))) void normaliseRowsAvx2(const T* X, T* Y, int M, int N, int rowsPerBlock) {
    normaliseRows<T, 32 / sizeof(T)>(X, Y, M, N, rowsPerBlock);
}
template <class T>
__attribute__((target("avx512f"))) void normaliseRowsAvx512(const T* X, T* Y, int M, int N,
                                                            int rowsPerBlock) {
    normaliseRows<T, 64 / sizeof(T)>(X, Y, M, N, rowsPerBlock);
}
template <class T>
__attribute__((target("avx2"))) void scaleRowsByDotsAvx2(const T* A, const T* B, const T* C, T* D, int M,
                                                         int N) {
    scaleRowsByDots<T, 32 / sizeof(T)>(A, B, C, D, M, N);
}
template <class T>
__attribute__((target("avx512f"))) void scaleRowsByDotsAvx512(const T* A, const T* B, const T* C, T* D, int M,
                                                              int N) {
    scaleRowsByDots<T, 64 / sizeof(T)>(A, B, C, D, M, N);
}
#endif

MEX_SIMD_VECTOR_CODE_END

}  // namespace lanes

// Y(i, j) = X(i, j) * r(i), with r(i) the reciprocal of the L2 norm of row i of X.
// X and Y are M x N, column-major, and do not overlap.
template <class T>
void normaliseRows(const T* X, T* Y, int M, int N) {
#if MEX_ROWWISE_WIDE
    switch (simd::level()) {
        case simd::Level::avx512:
            return lanes::normaliseRowsAvx512(X, Y, M, N, blockRows);
        case simd::Level::avx2:
            return lanes::normaliseRowsAvx2(X, Y, M, N, blockRows);
        case simd::Level::plain:
            break;
    }
#endif
    lanes::normaliseRows<T, 1>(X, Y, M, N, blockRows);
}

// D(i, j) = C(i, j) * s(i), with s(i) the dot product of row i of A and row i of B.
// All four are M x N, column-major; D overlaps none of the others.
template <class T>
void scaleRowsByDots(const T* A, const T* B, const T* C, T* D, int M, int N) {
#if MEX_ROWWISE_WIDE
    switch (simd::level()) {
        case simd::Level::avx512:
            return lanes::scaleRowsByDotsAvx512(A, B, C, D, M, N);
        case simd::Level::avx2:
            return lanes::scaleRowsByDotsAvx2(A, B, C, D, M, N);
        case simd::Level::plain:
            break;
    }
#endif
    lanes::scaleRowsByDots<T, 1>(A, B, C, D, M, N);
}

}  // namespace rowwise
