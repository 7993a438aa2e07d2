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

// Rows per block: the block's sums stay in the first-level cache, and its slice of
// the input (blockRows x N elements) in the second-level cache for moderate N.
constexpr int blockRows = 512;

// 1 / sqrt(s), the square root and division in double; in the single path the
// reciprocal is then rounded to single. A zero sum gives +inf, an overflowed one 0.
template <class T>
T reciprocalNorm(T sumOfSquares) {
    const double norm = std::sqrt(static_cast<double>(sumOfSquares));
    return static_cast<T>(1.0 / norm);
}

// Y(i, j) = X(i, j) * r(i), with r(i) the reciprocal of the L2 norm of row i of X.
// X and Y are M x N, column-major, and do not overlap.
template <class T>
void normaliseRows(const T* X, T* Y, int M, int N) {
    if (M == 0 || N == 0) return;
    T scale[blockRows];
    for (int first = 0; first < M; first += blockRows) {
        const int rows = std::min(blockRows, M - first);
        for (int i = 0; i < rows; ++i) scale[i] = T(0);
        for (int j = 0; j < N; ++j) {
            const T* x = X + first + j * M;
            for (int i = 0; i < rows; ++i) {
                const T square = x[i] * x[i];
                scale[i] = scale[i] + square;
            }
        }
        for (int i = 0; i < rows; ++i) scale[i] = reciprocalNorm(scale[i]);
        for (int j = 0; j < N; ++j) {
            const T* x = X + first + j * M;
            T* y = Y + first + j * M;
            for (int i = 0; i < rows; ++i) y[i] = x[i] * scale[i];
        }
    }
}

// D(i, j) = C(i, j) * s(i), with s(i) the dot product of row i of A and row i of B.
// All four are M x N, column-major; D overlaps none of the others.
template <class T>
void scaleRowsByDots(const T* A, const T* B, const T* C, T* D, int M, int N) {
    if (M == 0 || N == 0) return;
    T dot[blockRows];
    for (int first = 0; first < M; first += blockRows) {
        const int rows = std::min(blockRows, M - first);
        for (int i = 0; i < rows; ++i) dot[i] = T(0);
        for (int k = 0; k < N; ++k) {
            const T* a = A + first + k * M;
            const T* b = B + first + k * M;
            for (int i = 0; i < rows; ++i) {
                const T product = a[i] * b[i];
                dot[i] = dot[i] + product;
            }
        }
        for (int j = 0; j < N; ++j) {
            const T* c = C + first + j * M;
            T* d = D + first + j * M;
            for (int i = 0; i < rows; ++i) d[i] = c[i] * dot[i];
        }
    }
}

}  // namespace rowwise
