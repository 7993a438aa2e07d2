// The chi-square distance and kernel shared by every chi-square module, so that all
// of them give the same bits for the same pair of samples.
#pragma once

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

// exp((-gamma) * distance): the negation first, then the product, then exp.
inline double chiSquareKernel(double gamma, double distance) { return std::exp((-gamma) * distance); }
