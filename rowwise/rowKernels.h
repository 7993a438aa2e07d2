// Row kernels of the row-wise modules, on the element type T (double or float).
//
// Each row's sum runs in type T, one term at a time in increasing column order. The
// data are column-major, so visiting one row at a time would stride by M through
// memory. Instead the rows are taken in blocks: for a block, the columns are walked
// in storage order while one running sum per row is kept, which adds the terms of
// every row in exactly the same order as the row-at-a-time loop and so gives the same
// bits. A block's slice of the input also stays in cache for the second pass.
#pragma once

#include <algorithm>
#include <cmath>

namespace rowwise {

// Rows per block: large enough that each column's slice of a block spans several
// pages (hardware prefetch stops at page boundaries), small enough that the block's
// slice of the input (blockRows x N elements) mostly stays in cache for the second pass.
constexpr int blockRows = 4096;

// 1 / sqrt(s), the square root and division in double; in the single path the
// reciprocal is then rounded to single. A zero sum gives +inf, an overflowed one 0.
template <class T>
T reciprocalNorm(T sumOfSquares) {
    const double norm = std::sqrt(static_cast<double>(sumOfSquares));
    return static_cast<T>(1.0 / norm);
}

// Y(i, j) = X(i, j) * r(i), with r(i) the reciprocal of the L2 norm of row i of X.
// X and Y are M x N, column-major, and do not overlap. The first column of Y holds
// each row's running sum and then its reciprocal until it is written last, so no
// scratch memory is needed.
template <class T>
void normaliseRows(const T* X, T* Y, int M, int N) {
    if (M == 0 || N == 0) return;
    for (int first = 0; first < M; first += blockRows) {
        const int last = std::min(first + blockRows, M);
        T* scale = Y;
        for (int i = first; i < last; ++i) scale[i] = T(0);
        for (int j = 0; j < N; ++j) {
            const T* x = X + j * M;
            for (int i = first; i < last; ++i) {
                const T square = x[i] * x[i];
                scale[i] = scale[i] + square;
            }
        }
        for (int i = first; i < last; ++i) scale[i] = reciprocalNorm(scale[i]);
        for (int j = N - 1; j >= 0; --j) {
            const T* x = X + j * M;
            T* y = Y + j * M;
            for (int i = first; i < last; ++i) y[i] = x[i] * scale[i];
        }
    }
}

// D(i, j) = C(i, j) * s(i), with s(i) the dot product of row i of A and row i of B.
// All four are M x N, column-major; D overlaps none of the others. As above, the
// first column of D holds the dot products until it is written last.
template <class T>
void scaleRowsByDots(const T* A, const T* B, const T* C, T* D, int M, int N) {
    if (M == 0 || N == 0) return;
    for (int first = 0; first < M; first += blockRows) {
        const int last = std::min(first + blockRows, M);
        T* dot = D;
        for (int i = first; i < last; ++i) dot[i] = T(0);
        for (int k = 0; k < N; ++k) {
            const T* a = A + k * M;
            const T* b = B + k * M;
            for (int i = first; i < last; ++i) {
                const T product = a[i] * b[i];
                dot[i] = dot[i] + product;
            }
        }
        for (int j = N - 1; j >= 0; --j) {
            const T* c = C + j * M;
            T* d = D + j * M;
            for (int i = first; i < last; ++i) d[i] = c[i] * dot[i];
        }
    }
}

}  // namespace rowwise
