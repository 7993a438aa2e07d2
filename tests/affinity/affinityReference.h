// The plain loops the affinity tests compare with: every ordered pair of each clipped
// window in order, kept when exp(-s) > 0; and the sparse columns those triplets make.
// No host is needed: the core's own test uses them too.
#pragma once

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <numeric>
#include <random>
#include <string>
#include <vector>

#include "../../common/exponential.h"

#include "../environment.h"

struct Graph {
    std::vector<double> first, second, weight;
};

// The plain loop: five-component features of the L x M grid read from three planes,
// every ordered pair of each clipped window in order, kept when exp(-s) > 0.
inline Graph referenceAffinity(const std::vector<double>& data, std::size_t rows, std::size_t cols,
                               std::int64_t radius) {
    const std::int64_t M = static_cast<std::int64_t>(rows);
    const std::int64_t L = static_cast<std::int64_t>(cols / 3);
    auto feature = [&](std::int64_t i, std::int64_t j) {
        std::array<double, 5> f;
        for (std::int64_t p = 0; p < 3; ++p) f[p] = 0.05 * data[i + (j + p * M) * L];
        f[3] = static_cast<double>(i) * 0.001;
        f[4] = static_cast<double>(j) * 0.001;
        return f;
    };
    Graph graph;
    for (std::int64_t i = 0; i < L; ++i) {
        for (std::int64_t j = 0; j < M; ++j) {
            for (std::int64_t i2 = std::max<std::int64_t>(0, i - radius); i2 <= std::min(i + radius, L - 1);
                 ++i2) {
                for (std::int64_t j2 = std::max<std::int64_t>(0, j - radius);
                     j2 <= std::min(j + radius, M - 1); ++j2) {
                    if (i2 == i && j2 == j) continue;
                    const std::array<double, 5> a = feature(i, j), b = feature(i2, j2);
                    double s = 0.0;
                    for (int t = 0; t < 5; ++t) s += (a[t] - b[t]) * (a[t] - b[t]);
                    const double w = mexmath::exp(-s);
                    if (!(w > 0.0)) continue;
                    graph.first.push_back(static_cast<double>(i + j * L));
                    graph.second.push_back(static_cast<double>(i2 + j2 * L));
                    graph.weight.push_back(w);
                }
            }
        }
    }
    return graph;
}

// The plain loop on an H x W x 3 image in its own layout: grid rows are the image's
// rows and grid columns its columns, channel p of pixel (r, c) stands at r + c*H + p*H*W
// and the pixel's index is r + c*H.
inline Graph ownLayoutReference(const std::vector<double>& data, std::int64_t H, std::int64_t W,
                                std::int64_t radius) {
    auto feature = [&](std::int64_t r, std::int64_t c) {
        std::array<double, 5> f;
        for (std::int64_t p = 0; p < 3; ++p) f[p] = 0.05 * data[r + c * H + p * H * W];
        f[3] = static_cast<double>(r) * 0.001;
        f[4] = static_cast<double>(c) * 0.001;
        return f;
    };
    Graph graph;
    for (std::int64_t r = 0; r < H; ++r) {
        for (std::int64_t c = 0; c < W; ++c) {
            for (std::int64_t r2 = std::max<std::int64_t>(0, r - radius); r2 <= std::min(r + radius, H - 1);
                 ++r2) {
                for (std::int64_t c2 = std::max<std::int64_t>(0, c - radius);
                     c2 <= std::min(c + radius, W - 1); ++c2) {
                    if (r2 == r && c2 == c) continue;
                    const std::array<double, 5> a = feature(r, c), b = feature(r2, c2);
                    double s = 0.0;
                    for (int t = 0; t < 5; ++t) s += (a[t] - b[t]) * (a[t] - b[t]);
                    const double w = mexmath::exp(-s);
                    if (!(w > 0.0)) continue;
                    graph.first.push_back(static_cast<double>(r + c * H));
                    graph.second.push_back(static_cast<double>(r2 + c2 * H));
                    graph.weight.push_back(w);
                }
            }
        }
    }
    return graph;
}

inline std::vector<double> randomPixels(std::size_t count, double high, unsigned seed) {
    std::mt19937 generator(seed);
    std::uniform_real_distribution<double> value(0.0, high);
    std::vector<double> pixels(count);
    for (double& v : pixels) v = value(generator);
    return pixels;
}

// The sparse matrix sparse(first + 1, second + 1, weight, n, n) of triplets without
// repeats, column by column with rows increasing: what the host's sparse() stores.
struct SparseColumns {
    std::vector<std::size_t> starts, rows;
    std::vector<double> values;
};

inline SparseColumns columnsOf(const Graph& graph, std::size_t n) {
    std::vector<std::size_t> order(graph.first.size());
    std::iota(order.begin(), order.end(), std::size_t(0));
    std::sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
        return graph.second[a] != graph.second[b] ? graph.second[a] < graph.second[b]
                                                  : graph.first[a] < graph.first[b];
    });
    SparseColumns columns;
    columns.starts.assign(n + 1, 0);
    for (std::size_t k : order) {
        columns.rows.push_back(static_cast<std::size_t>(graph.first[k]));
        columns.values.push_back(graph.weight[k]);
        ++columns.starts[static_cast<std::size_t>(graph.second[k]) + 1];
    }
    for (std::size_t c = 0; c < n; ++c) columns.starts[c + 1] += columns.starts[c];
    return columns;
}

// Column sums in increasing row order from 0.0, and the normalised values
// W(r, c) * (s(r) * s(c)), s = 1 ./ sqrt(d), with zero products dropped.
inline std::vector<double> degreesOf(const SparseColumns& W) {
    std::vector<double> d(W.starts.size() - 1, 0.0);
    for (std::size_t c = 0; c + 1 < W.starts.size(); ++c) {
        double sum = 0.0;
        for (std::size_t t = W.starts[c]; t < W.starts[c + 1]; ++t) sum = sum + W.values[t];
        d[c] = sum;
    }
    return d;
}

inline SparseColumns normalizedOf(const SparseColumns& W) {
    const std::vector<double> d = degreesOf(W);
    std::vector<double> s(d.size());
    for (std::size_t c = 0; c < d.size(); ++c) s[c] = 1.0 / std::sqrt(d[c]);
    SparseColumns N;
    N.starts.push_back(0);
    for (std::size_t c = 0; c < d.size(); ++c) {
        for (std::size_t t = W.starts[c]; t < W.starts[c + 1]; ++t) {
            const double v = W.values[t] * (s[W.rows[t]] * s[c]);
            if (v == 0.0) continue;
            N.rows.push_back(W.rows[t]);
            N.values.push_back(v);
        }
        N.starts.push_back(N.rows.size());
    }
    return N;
}

// Sets an environment variable while it lives (MEXTOOLBOX_THREADS, the counting hook).
class ScopedEnvironment {
public:
    ScopedEnvironment(const char* name, const char* value) : name_(name) {
        const char* previous = std::getenv(name);
        hadPrevious_ = previous != nullptr;
        if (previous) previous_ = previous;
        if (value)
            setenv(name, value, 1);
        else
            unsetenv(name);
    }
    ~ScopedEnvironment() {
        if (hadPrevious_)
            setenv(name_.c_str(), previous_.c_str(), 1);
        else
            unsetenv(name_.c_str());
    }
    ScopedEnvironment(const ScopedEnvironment&) = delete;
    ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;

private:
    std::string name_, previous_;
    bool hadPrevious_ = false;
};
