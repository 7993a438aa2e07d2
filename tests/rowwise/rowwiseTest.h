// Shared by the row-wise module tests: typed arrays in the stand-in host, random data
// and the plain row-at-a-time loops that the modules must match bit for bit.
#pragma once

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>
#include <vector>

#include "moduleTest.h"
#include "rowKernels.h"

template <class T>
constexpr mxClassID classOf() {
    return std::is_same<T, float>::value ? mxSINGLE_CLASS : mxDOUBLE_CLASS;
}

template <class T>
host::Array makeArray(const std::vector<std::size_t>& dims, const std::vector<T>& values) {
    host::Array array = host::create(classOf<T>(), dims);
    std::copy(values.begin(), values.end(), host::data<T>(array.get()));
    return array;
}

template <class T>
std::vector<T> valuesOf(const mxArray* array) {
    if constexpr (std::is_same<T, float>::value)
        return host::singleValues(array);
    else
        return host::values(array);
}

// Values of mixed sign spread over many magnitudes, with exact zeros now and then.
template <class T>
std::vector<T> randomValues(std::size_t count, unsigned seed) {
    std::mt19937 generator(seed);
    std::normal_distribution<double> value(0.0, 1.0);
    std::uniform_int_distribution<int> exponent(-20, 20);
    std::uniform_int_distribution<int> zeroOneIn(0, 30);
    std::vector<T> values(count);
    for (T& v : values)
        v = zeroOneIn(generator) == 0 ? T(0)
                                      : static_cast<T>(std::ldexp(value(generator), exponent(generator)));
    return values;
}

// Row i of Y is row i of X times 1 / sqrt(sum of squares), row by row with a stride of M.
template <class T>
std::vector<T> referenceL2unit(const std::vector<T>& X, int M, int N) {
    std::vector<T> Y(X.size());
    for (int i = 0; i < M; ++i) {
        T sum = 0;
        for (int j = 0; j < N; ++j) sum = sum + X[i + j * M] * X[i + j * M];
        const double norm = std::sqrt(static_cast<double>(sum));
        const T reciprocal = static_cast<T>(1.0 / norm);
        for (int j = 0; j < N; ++j) Y[i + j * M] = X[i + j * M] * reciprocal;
    }
    return Y;
}

// Row i of D is row i of C times the dot product of rows i of A and B.
template <class T>
std::vector<T> referenceDotscale(const std::vector<T>& A, const std::vector<T>& B, const std::vector<T>& C,
                                 int M, int N) {
    std::vector<T> D(static_cast<std::size_t>(M) * N);
    for (int i = 0; i < M; ++i) {
        T dot = 0;
        for (int k = 0; k < N; ++k) dot = dot + A[i + k * M] * B[i + k * M];
        for (int j = 0; j < N; ++j) D[i + j * M] = C[i + j * M] * dot;
    }
    return D;
}

// Shapes for the comparisons with the plain loops: single rows and columns, row counts
// on both sides of one and two of the kernels' blocks of rows, row counts that leave
// a part of a vector, and column counts that leave a part of a group of four.
struct Shape {
    int M, N;
};
inline const std::vector<Shape>& comparisonShapes() {
    constexpr int block = rowwise::blockRows;
    static const std::vector<Shape> shapes{{1, 1},
                                           {1, 40},
                                           {37, 1},
                                           {5, 7},
                                           {block - 1, 3},
                                           {block, 4},
                                           {block + 1, 5},
                                           {2 * block, 2},
                                           {2 * block + 77, 9},
                                           {3 * block - 5, 1},
                                           {141, 1103},
                                           {301, 150}};
    return shapes;
}

// The vector paths this processor runs (see offeredSimdPaths).
inline const std::vector<const char*>& simdPaths() { return offeredSimdPaths(); }
