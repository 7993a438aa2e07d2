// The loops of the in-place modules, in single precision: pointers and sizes in, A
// updated in place. No host call: the entries check the inputs first.
//
// Every loop reads its second input from its block at every step, so a second input
// that shares storage with A sees the elements already updated (ipArrayPlus(A, A)
// doubles A; ipScalarPlus(A, A) adds the doubled first element to all the others).
#pragma once

namespace inplace {

// A <- A + B, element by element.
inline void addArray(float* A, int count, const float* B) {
    for (int k = 0; k < count; ++k) A[k] = A[k] + B[k];
}

// A <- A + c[0], element by element.
inline void addScalar(float* A, int count, const float* c) {
    for (int k = 0; k < count; ++k) A[k] = A[k] + c[0];
}

// A <- A + x*x' (Sign +1) or A <- A - x*x' (Sign -1), A being M x N, column by column.
// The update reads x[0] to x[max(M, N) - 1].
template <int Sign>
void updateOuterProduct(float* A, int M, int N, const float* x) {
    static_assert(Sign == 1 || Sign == -1, "an outer update adds or subtracts");
    if (M == 0) return;  // however many columns: nothing to update
    for (int i = 0; i < N; ++i) {
        for (int j = 0; j < M; ++j) {
            const float product = x[i] * x[j];
            float& element = A[j + i * M];
            element = Sign > 0 ? element + product : element - product;
        }
    }
}

}  // namespace inplace
