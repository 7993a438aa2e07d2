// A plain scalar chi-square kernel, written from the definition one operation at a
// time, against which the modules' faster code is compared bit for bit.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <random>
#include <utility>
#include <vector>

#include "../../common/exponential.h"

inline double referenceDistance(const std::vector<double>& X, int d, int a, int b, int first = 0,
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
    return distance;
}

inline double referenceKernel(const std::vector<double>& X, int d, int a, int b, double gamma, int first = 0,
                              int end = -1) {
    const double distance = referenceDistance(X, d, a, b, first, end);
    const double exponent = (-gamma) * distance;
    return mexmath::exp(exponent);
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

// The factorisation of lrk_hist (split < 0) or lrk_hist_pair written out step by step
// in the stated order: residuals recomputed from the factor, the residual array not
// exchanged, column k exchanged too. G is n x max(rank, 0); order is 1-based.
struct ReferenceFactor {
    std::vector<double> G, order;
    int columns;
    double rank, ratio;
};

inline ReferenceFactor referenceFactor(const std::vector<double>& X, int d, int n, double gamma, double eta,
                                       double rankLimit, double splitIndex) {
    const int r = static_cast<int>(rankLimit);
    const int columns = std::max(r, 0);
    const int split = static_cast<int>(splitIndex);
    auto entry = [&](int x, int y) {
        if (splitIndex < 0) return referenceKernel(X, d, x, y, gamma);
        const double first = referenceKernel(X, d, x, y, gamma, 0, split);
        const double second = referenceKernel(X, d, x, y, gamma, split, d);
        return (second + first) * 0.5;
    };
    std::vector<double> G(static_cast<std::size_t>(n) * columns, 0.0), rho(n), delta(n);
    std::vector<int> pi(n);
    auto g = [&](int i, int c) -> double& { return G[i + static_cast<std::size_t>(c) * n]; };
    double S0 = 0.0;
    for (int i = 0; i < n; ++i) {
        pi[i] = i;
        delta[i] = 1.0;
        rho[i] = 1.0;
        S0 = S0 + delta[i];
    }
    double S = S0;
    int p = 0, k = 0;
    while (S > eta && k < r && k < n) {
        if (p != k) {
            std::swap(pi[p], pi[k]);
            for (int c = 0; c <= k; ++c) std::swap(g(p, c), g(k, c));
        }
        g(k, k) = std::sqrt(rho[p]);
        if (k == n - 1) {
            S = 0.0;
        } else {
            for (int j = k + 1; j < n; ++j) g(j, k) = entry(pi[k], pi[j]);
            for (int c = 0; c < k; ++c)
                for (int j = k + 1; j < n; ++j) g(j, k) = g(j, k) - g(j, c) * g(k, c);
            for (int j = k + 1; j < n; ++j) g(j, k) = g(j, k) / g(k, k);
            S = 0.0;
            double best = 0.0;
            p = k + 1;
            for (int j = k + 1; j < n; ++j) {
                double residual = delta[pi[j]];
                for (int c = 0; c <= k; ++c) residual = residual - g(j, c) * g(j, c);
                rho[j] = residual;
                if (rho[j] > best) {
                    best = rho[j];
                    p = j;
                }
                S = S + rho[j];
            }
        }
        k = k + 1;
    }
    std::vector<double> order(n);
    for (int i = 0; i < n; ++i) order[i] = pi[i] + 1;
    return {G, order, columns, double(k), S / S0};
}
