// A plain scalar chi-square kernel, written from the definition one operation at a
// time, against which the modules' faster code is compared bit for bit.
#pragma once

#include <cmath>
#include <cstdlib>
#include <random>
#include <vector>

inline double referenceKernel(const std::vector<double>& X, int d, int a, int b, double gamma, int first = 0,
                              int end = -1) {
    if (end < 0) end = d;
    double distance = 0.0;
    for (int f = first; f < end; ++f) {
        const double x = X[f + a * d];
        const double y = X[f + b * d];
        const double sum = x + y;
        double denominator = sum;
        if (sum == 0.0) denominator = 1.0;
        const double difference = x - y;
        const double square = difference * difference;
        const double term = square / denominator;
        distance = distance + term;
    }
    const double exponent = (-gamma) * distance;
    return std::exp(exponent);
}

// Histogram-like data with exact zeros, ties and the odd negative value.
inline std::vector<double> randomFeatures(int d, int n, unsigned seed) {
    std::mt19937 generator(seed);
    std::uniform_real_distribution<double> value(0.0, 1.0);
    std::vector<double> X(static_cast<std::size_t>(d) * n);
    for (double& x : X) {
        const double u = value(generator);
        x = u < 0.2 ? 0.0 : (u < 0.25 ? -value(generator) : value(generator));
    }
    return X;
}

// The vector paths a module can take; MEXTOOLBOX_SIMD caps the one it takes at its next
// call (a processor without a path runs the widest it has).
inline const char* const simdPaths[] = {"plain", "avx2", "avx512"};
