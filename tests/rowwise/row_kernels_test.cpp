// The row kernels on their own, without a host: every vector width and small blocks of
// rows, so that block edges, whole vectors and the rows past the last whole vector all
// fall inside a few rows, against the plain row-at-a-time loop bit for bit.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include "rowKernels.h"

namespace {

template <class T>
std::vector<T> randomValues(std::size_t count, unsigned seed) {
    std::mt19937 generator(seed);
    std::normal_distribution<double> value(0.0, 1.0);
    std::uniform_int_distribution<int> exponent(-20, 20);
    std::vector<T> values(count);
    for (T& v : values) v = static_cast<T>(std::ldexp(value(generator), exponent(generator)));
    return values;
}

template <class T>
bool sameBits(const std::vector<T>& a, const std::vector<T>& b) {
    return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(T)) == 0;
}

// Row by row with a stride of M: the order every path must reproduce.
template <class T>
std::vector<T> plainNormalised(const std::vector<T>& X, int M, int N) {
    std::vector<T> Y(X.size());
    for (int i = 0; i < M; ++i) {
        T sum = 0;
        for (int j = 0; j < N; ++j) sum = sum + X[i + j * M] * X[i + j * M];
        const T reciprocal = static_cast<T>(1.0 / std::sqrt(static_cast<double>(sum)));
        for (int j = 0; j < N; ++j) Y[i + j * M] = X[i + j * M] * reciprocal;
    }
    return Y;
}

template <class T>
std::vector<T> plainScaledByDots(const std::vector<T>& A, const std::vector<T>& B, const std::vector<T>& C,
                                 int M, int N) {
    std::vector<T> D(C.size());
    for (int i = 0; i < M; ++i) {
        T dot = 0;
        for (int j = 0; j < N; ++j) dot = dot + A[i + j * M] * B[i + j * M];
        for (int j = 0; j < N; ++j) D[i + j * M] = C[i + j * M] * dot;
    }
    return D;
}

template <class T, int W>
void expectPlainBits(int M, int N, int rowsPerBlock, unsigned seed) {
    SCOPED_TRACE(testing::Message() << M << "x" << N << " width " << W << " block " << rowsPerBlock);
    const std::size_t count = static_cast<std::size_t>(M) * N;
    const std::vector<T> X = randomValues<T>(count, seed);
    std::vector<T> Y(count);
    rowwise::lanes::normaliseRows<T, W>(X.data(), Y.data(), M, N, rowsPerBlock);
    EXPECT_TRUE(sameBits(plainNormalised(X, M, N), Y));

    const std::vector<T> B = randomValues<T>(count, seed + 1000);
    std::vector<T> D(count);
    rowwise::lanes::scaleRowsByDots<T, W>(X.data(), B.data(), X.data(), D.data(), M, N);
    EXPECT_TRUE(sameBits(plainScaledByDots(X, B, X, M, N), D));
}

template <class T, int W>
void expectPlainBitsOverShapes() {
    unsigned seed = 1;
    for (int M : {1, W - 1, W, W + 1, 3 * W + 2, 37})
        for (int N : {1, 3, 4, 9})
            for (int rowsPerBlock : {1, W, 2 * W + 1, 4096})
                if (M > 0) expectPlainBits<T, W>(M, N, rowsPerBlock, seed++);
}

TEST(RowKernels, PlainLoopOverBlocksOfRows) {
    expectPlainBitsOverShapes<double, 1>();
    expectPlainBitsOverShapes<float, 1>();
}

#if MEX_ROWWISE_WIDE
// The vector types with the compiler's baseline instructions: the lane arithmetic of
// the AVX paths, on any x86-64 processor.
TEST(RowKernels, VectorWidthsOverBlocksOfRows) {
    expectPlainBitsOverShapes<double, 4>();
    expectPlainBitsOverShapes<double, 8>();
    expectPlainBitsOverShapes<float, 8>();
    expectPlainBitsOverShapes<float, 16>();
}
#endif

// The public entry points, on whichever path this processor takes.
TEST(RowKernels, DispatchedPathMatchesThePlainLoop) {
    const int M = 4096 + 77, N = 5;
    const std::vector<double> X = randomValues<double>(static_cast<std::size_t>(M) * N, 9);
    std::vector<double> Y(X.size()), D(X.size());
    rowwise::normaliseRows(X.data(), Y.data(), M, N);
    EXPECT_TRUE(sameBits(plainNormalised(X, M, N), Y));
    rowwise::scaleRowsByDots(X.data(), X.data(), X.data(), D.data(), M, N);
    EXPECT_TRUE(sameBits(plainScaledByDots(X, X, X, M, N), D));
}

}  // namespace
