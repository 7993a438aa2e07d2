// The sampled explicit feature map of the additive chi-square kernel
// k(x, y) = 2xy / (x + y), summed over features (Vedaldi and Zisserman, "Efficient
// additive kernels via explicit feature maps", 2012). The kernel is homogeneous:
// k(x, y) = sqrt(xy) K(log y - log x) with K(l) = sech(l / 2), whose spectrum is
// sech(pi w). Sampling that spectrum at w = jL, |j| <= n, gives each value x > 0 the
// 2n + 1 numbers
//
//   c_0 r,  c_j r cos(jt),  c_j r sin(jt)   (j = 1..n),  r = sqrt(x),  t = L log x,
//   c_0 = sqrt(L),  c_j = sqrt(2 L / cosh(pi j L)),
//
// whose dot products approximate k: c_0^2 + 2 sum_j c_j^2 cos(jL (log y - log x)) is
// the sampled spectrum's sum. A value 0 maps to 2n + 1 zeros (the limit as x -> 0).
// cos(jt) and sin(jt) come from one cos and one sin by the angle-addition recurrence
//   C_1 = cos(t), S_1 = sin(t),
//   C_j = C_(j-1) C_1 - S_(j-1) S_1,  S_j = S_(j-1) C_1 + C_(j-1) S_1,
// and the numbers are (c_j r) C_j and (c_j r) S_j. Every product and sum is taken left
// to right as written, in double, with the C library's sqrt, log, cos, sin and cosh,
// so plain m-code with the same expressions gives the same bits on the same C library.
//
// Host-free: pointers and sizes in, CoreWork only for the stop check.
#pragma once

#include <cmath>
#include <cstddef>

#include "coreWork.h"

namespace featureMap {

constexpr double pi = 3.14159265358979323846;  // the double nearest pi, as MATLAB's pi
constexpr int maxOrder = 1000;                 // past ~230 every further c_j is 0 anyway

// c_0, ..., c_order into c.
inline void coefficients(int order, double period, double* c) {
    c[0] = std::sqrt(period);
    for (int j = 1; j <= order; ++j) c[j] = std::sqrt(2.0 * period / std::cosh(pi * j * period));
}

// The 2 order + 1 numbers of one value x >= 0 into out.
inline void mapValue(double x, int order, double period, const double* c, double* out) {
    if (x == 0.0) {
        for (int t = 0; t < 2 * order + 1; ++t) out[t] = 0.0;
        return;
    }
    const double r = std::sqrt(x);
    out[0] = c[0] * r;
    if (order == 0) return;
    const double t = period * std::log(x);
    const double cos1 = std::cos(t), sin1 = std::sin(t);
    double cosj = cos1, sinj = sin1;
    for (int j = 1; j <= order; ++j) {
        if (j > 1) {
            const double nextCos = cosj * cos1 - sinj * sin1;
            const double nextSin = sinj * cos1 + cosj * sin1;
            cosj = nextCos;
            sinj = nextSin;
        }
        const double scale = c[j] * r;
        out[2 * j - 1] = scale * cosj;
        out[2 * j] = scale * sinj;
    }
}

// A full d x n matrix X into the full (2 order + 1) d x n matrix F: feature f of a
// sample gives rows (2 order + 1) f to (2 order + 1) f + 2 order of its column.
inline void mapFull(const double* X, std::size_t d, std::size_t n, int order, double period, const double* c,
                    double* F, const CoreWork& work) {
    const std::size_t width = static_cast<std::size_t>(2 * order + 1);
    for (std::size_t j = 0; j < n; ++j) {
        if (j % 256 == 0) work.pollStop();
        const double* x = X + j * d;
        double* out = F + j * d * width;
        for (std::size_t f = 0; f < d; ++f) mapValue(x[f], order, period, c, out + f * width);
    }
}

// A sparse matrix of n columns (values, rows rising within a column, column starts)
// into a sparse F of the same layout: the numbers of each stored value, in row order,
// without those that are exactly zero (a stored 0, sin(0) at x = 1, a product that
// underflows), so F stores no zeros. F's room must be (2 order + 1) times the stored
// values. Returns the values F stores.
template <class Index, class OutIndex>
std::size_t mapSparse(const double* values, const Index* rows, const Index* starts, std::size_t n, int order,
                      double period, const double* c, double* outValues, OutIndex* outRows,
                      OutIndex* outStarts, const CoreWork& work) {
    const std::size_t width = static_cast<std::size_t>(2 * order + 1);
    double numbers[2 * maxOrder + 1];
    std::size_t stored = 0;
    outStarts[0] = 0;
    for (std::size_t j = 0; j < n; ++j) {
        if (j % 256 == 0) work.pollStop();
        for (std::size_t k = static_cast<std::size_t>(starts[j]); k < static_cast<std::size_t>(starts[j + 1]);
             ++k) {
            mapValue(values[k], order, period, c, numbers);
            const std::size_t first = static_cast<std::size_t>(rows[k]) * width;
            for (std::size_t t = 0; t < width; ++t)
                if (numbers[t] != 0.0) {
                    outValues[stored] = numbers[t];
                    outRows[stored] = static_cast<OutIndex>(first + t);
                    ++stored;
                }
        }
        outStarts[j + 1] = static_cast<OutIndex>(stored);
    }
    return stored;
}

}  // namespace featureMap
