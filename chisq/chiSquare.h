// The chi-square distance and kernel shared by every chi-square module, so that all
// of them give the same bits for the same pair of samples.
#pragma once

#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#endif

#include <cmath>

// Sum over features f in [first, end) of (x_f - y_f)^2 / (x_f + y_f), in increasing
// order of f, with the denominator 1 where the sum compares equal to zero. Nothing
// else is special-cased: negative sums give negative terms, NaN propagates.
inline double chiSquareDistance(const double* x, const double* y, int first, int end) {
    double distance = 0.0;
    for (int f = first; f < end; ++f) {
        const double sum = x[f] + y[f];
        const double denominator = (sum == 0.0) ? 1.0 : sum;
        const double difference = x[f] - y[f];
        distance += difference * difference / denominator;
    }
    return distance;
}

#if defined(__x86_64__) && defined(__GNUC__)
#define CHI_SQUARE_WIDE_LANES 1

// The distances from x to eight samples y[0..7] at once, over [first, end), with
// 512-bit vectors. Each lane is one pair and runs exactly the operations of
// chiSquareDistance in the same order (IEEE division is correctly rounded at any
// width), so every result has the bits chiSquareDistance gives. The lanes only let
// the processor divide for eight pairs at a time, which the divider does far faster
// than eight single divisions.
__attribute__((target("avx512f"))) inline void chiSquareDistances8(const double* x, const double* const y[8],
                                                                    int first, int end, double out[8]) {
    const __m512d zero = _mm512_setzero_pd();
    const __m512d one = _mm512_set1_pd(1.0);
    __m512d distance = zero;
    for (int f = first; f < end; ++f) {
        const __m512d xf = _mm512_set1_pd(x[f]);
        const __m512d yf = _mm512_set_pd(y[7][f], y[6][f], y[5][f], y[4][f], y[3][f], y[2][f], y[1][f], y[0][f]);
        const __m512d sum = _mm512_add_pd(xf, yf);
        // Where the sum compares equal to zero (either sign) divide by 1; NaN stays.
        const __mmask8 sumIsZero = _mm512_cmp_pd_mask(sum, zero, _CMP_EQ_OQ);
        const __m512d denominator = _mm512_mask_blend_pd(sumIsZero, sum, one);
        const __m512d difference = _mm512_sub_pd(xf, yf);
        distance = _mm512_add_pd(distance, _mm512_div_pd(_mm512_mul_pd(difference, difference), denominator));
    }
    _mm512_storeu_pd(out, distance);
}

inline bool chiSquareWideLanesAvailable() { return __builtin_cpu_supports("avx512f"); }
#else
#define CHI_SQUARE_WIDE_LANES 0
inline bool chiSquareWideLanesAvailable() { return false; }
#endif

// exp((-gamma) * distance): the negation first, then the product, then exp.
inline double chiSquareKernel(double gamma, double distance) { return std::exp((-gamma) * distance); }
