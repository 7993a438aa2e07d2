// The in-place loops on their own, without a host: each against the same update
// written out element by element, including second inputs that share A's storage.
#include <gtest/gtest.h>

#include <vector>

#include "inplaceKernels.h"

namespace {

TEST(InplaceKernels, AddArrayAndScalar) {
    std::vector<float> A{1.0f, -2.0f, 0.5f, 3.0f};
    const std::vector<float> B{0.25f, 2.0f, -0.5f, 1e-8f};
    inplace::addArray(A.data(), 4, B.data());
    EXPECT_EQ((std::vector<float>{1.25f, 0.0f, 0.0f, 3.0f + 1e-8f}), A);
    inplace::addScalar(A.data(), 3, B.data() + 1);
    EXPECT_EQ((std::vector<float>{3.25f, 2.0f, 2.0f, 3.0f + 1e-8f}), A);  // the count bounds the update
}

// A second input sharing A's block sees the elements already updated.
TEST(InplaceKernels, SharedStorageReadsUpdatedElements) {
    std::vector<float> A{1.0f, 2.0f, 3.0f};
    inplace::addArray(A.data(), 3, A.data());
    EXPECT_EQ((std::vector<float>{2.0f, 4.0f, 6.0f}), A);
    inplace::addScalar(A.data(), 3, A.data());
    EXPECT_EQ((std::vector<float>{4.0f, 8.0f, 10.0f}), A);

    // x = A(:, 1): A(0,0) becomes 1 + 1*1 = 2 before the later products read it.
    std::vector<float> square{1.0f, 2.0f, 3.0f, 4.0f};
    inplace::updateOuterProduct<+1>(square.data(), 2, 2, square.data());
    EXPECT_EQ((std::vector<float>{2.0f, 2.0f + 2.0f * 2.0f, 3.0f + 6.0f * 2.0f, 4.0f + 6.0f * 6.0f}), square);
}

// Both signs against the plain loop, on a wide and a tall A; each product is rounded
// to single before it is added or subtracted.
TEST(InplaceKernels, OuterUpdatesMatchTheElementwiseFormula) {
    const std::vector<float> x{0.1f, -3.0f, 7.25f, 1e-3f, 2.5f};
    for (const auto& shape :
         {std::pair<int, int>{5, 3}, std::pair<int, int>{2, 5}, std::pair<int, int>{0, 4}}) {
        const int M = shape.first, N = shape.second;
        std::vector<float> start(static_cast<std::size_t>(M) * N);
        for (std::size_t k = 0; k < start.size(); ++k) start[k] = 0.3f * static_cast<float>(k) - 1.0f;
        std::vector<float> plus = start, minus = start, expectedPlus = start, expectedMinus = start;
        for (int i = 0; i < N; ++i)
            for (int j = 0; j < M; ++j) {
                const float product = x[i] * x[j];
                expectedPlus[j + i * M] = start[j + i * M] + product;
                expectedMinus[j + i * M] = start[j + i * M] - product;
            }
        inplace::updateOuterProduct<+1>(plus.data(), M, N, x.data());
        inplace::updateOuterProduct<-1>(minus.data(), M, N, x.data());
        EXPECT_EQ(expectedPlus, plus) << M << " x " << N;
        EXPECT_EQ(expectedMinus, minus) << M << " x " << N;
    }
}

}  // namespace
