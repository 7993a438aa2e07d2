// Linear classifiers by dual coordinate descent: the L2-loss (squared hinge) linear SVM
// and L2-regularised logistic regression, one-against-rest over any number of classes,
// and the choice of C by stratified k-fold cross-validation. Host-free: pointers and
// sizes in, scratch and Ctrl-C through CoreWork.
//
// Every number below is computed in a stated order, so a call gives the same bits on
// every machine, host and flavour. The fits (one per problem, fold and C) are
// independent blocks of work, run one after another on the calling thread: the toolbox's
// worker threads would make a .mexa64 import pthread_create at a glibc version newer
// than MATLAB's oldest supported one (GLIBC_2.34).
//
// - Dot products x.w (and x.x) over a sample's features use eight partial sums: feature
//   j goes to sum j mod 8, in increasing j, the bias feature (index d) to sum d mod 8
//   last; the result is ((s0 + s1) + (s2 + s3)) + ((s4 + s5) + (s6 + s7)). A sparse
//   sample adds its stored values in the same way, so it gives the bits of the full one
//   (a skipped zero adds +0 or -0 to a sum that is never -0).
// - Coordinate orders: each outer iteration shuffles the coordinates with Fisher-Yates,
//   for t = count-1 down to 1, j = rng.below(t + 1), swap(order[t], order[j]), rng being
//   the problem's SplitMix64 (common/random.h).
// - Problems: one per class (classes > 2; problem p: class p against the rest) or one
//   (2 classes: the second against the first). A fit draws a master SplitMix64(seed)'s
//   next() once per problem in problem order; problem p's generator is seeded with the
//   p-th draw.
// - Folds (cross-validation): a SplitMix64(~seed) shuffles each class's samples (in
//   increasing sample order, classes in order) with the Fisher-Yates rule above, and
//   deals them in that order to folds 0, 1, ..., k-1, 0, ..., one counter running on
//   across the classes.
//
// The squared-hinge SVM is the dual method of Hsieh, Chang, Lin, Keerthi and
// Sundararajan (ICML 2008) with its shrinking: minimise a'Qa/2 - sum(a) + sum(a^2)/(4C),
// a >= 0. For coordinate i, G = (y_i x_i.w - 1) + a_i/(2C); at a_i = 0 the projected
// gradient is min(G, 0), else G. A coordinate at 0 whose G exceeds the previous pass's
// largest projected gradient (if that was positive) leaves the active set; a pass whose
// largest minus smallest projected gradient is below the tolerance ends the solve if
// every coordinate was active, and otherwise makes them all active again.
//
// Logistic regression is the dual method of Yu, Huang and Lin (2011): minimise a'Qa/2 +
// sum(a log a + (C - a) log(C - a)), 0 < a < C, each a_i kept with C - a_i beside it. A
// coordinate's gradient is log(a_i / (C - a_i)) + y_i x_i.w; its one-variable problem
// is solved by Newton's method on the variable nearer its bound (see solveLogistic). The
// solve ends when a pass's largest |gradient| is at most tolerance times the first
// pass's.
#pragma once

#include "coreWork.h"
#include "random.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>

namespace linearSolver {

enum class Loss { squaredHinge = 0, logistic = 1 };

// Samples: n columns of d features, full (column-major) or sparse (compressed columns,
// rows rising within a column), with the constant bias feature d when bias > 0.
template <typename Index>
struct Samples {
    int d = 0;
    int n = 0;
    const double* full = nullptr;
    const double* values = nullptr;
    const Index* rows = nullptr;
    const Index* starts = nullptr;
    double bias = 0.0;

    int width() const { return d + (bias > 0.0 ? 1 : 0); }

    static double total(const double* s) {
        return ((s[0] + s[1]) + (s[2] + s[3])) + ((s[4] + s[5]) + (s[6] + s[7]));
    }

    // x_i . w in the order stated above; with w == nullptr, x_i . x_i.
    double dot(int i, const double* w) const {
        double s[8] = {0, 0, 0, 0, 0, 0, 0, 0};
        if (full != nullptr) {
            const double* x = full + static_cast<std::size_t>(i) * static_cast<std::size_t>(d);
            const double* v = w != nullptr ? w : x;
            int j = 0;
            for (; j + 8 <= d; j += 8)
                for (int k = 0; k < 8; ++k) s[k] += x[j + k] * v[j + k];
            for (; j < d; ++j) s[j & 7] += x[j] * v[j];
        } else {
            const std::size_t end = static_cast<std::size_t>(starts[i + 1]);
            for (std::size_t p = static_cast<std::size_t>(starts[i]); p < end; ++p) {
                const std::size_t j = static_cast<std::size_t>(rows[p]);
                s[j & 7] += values[p] * (w != nullptr ? w[j] : values[p]);
            }
        }
        if (bias > 0.0) s[d & 7] += bias * (w != nullptr ? w[d] : bias);
        return total(s);
    }

    // w += a x_i.
    void addScaled(int i, double a, double* w) const {
        if (full != nullptr) {
            const double* x = full + static_cast<std::size_t>(i) * static_cast<std::size_t>(d);
            for (int j = 0; j < d; ++j) w[j] += a * x[j];
        } else {
            const std::size_t end = static_cast<std::size_t>(starts[i + 1]);
            for (std::size_t p = static_cast<std::size_t>(starts[i]); p < end; ++p)
                w[static_cast<std::size_t>(rows[p])] += a * values[p];
        }
        if (bias > 0.0) w[d] += a * bias;
    }
};

inline void shuffle(int* order, int count, SplitMix64& rng) {
    for (int t = count - 1; t >= 1; --t) {
        const int j = static_cast<int>(rng.below(static_cast<std::uint64_t>(t) + 1));
        const int kept = order[t];
        order[t] = order[j];
        order[j] = kept;
    }
}

struct Settings {
    Loss loss = Loss::squaredHinge;
    double tolerance = 1e-4;
    long maxIterations = 1000;
};

// One binary problem: the samples members[0..count) with labels +1 (class positive)
// and -1 (the rest).
template <typename Index>
struct Problem {
    const Samples<Index>* samples;
    const int* members;
    int count;
    const int* classOf;
    int positive;
    const double* squaredNorms;  // x_i . x_i for every sample
    double cost;

    double label(int k) const { return classOf[members[k]] == positive ? 1.0 : -1.0; }
};

struct Outcome {
    long iterations = 0;
    bool converged = false;
};

// Scratch of one solve: alpha (2 * count doubles) and order (count ints).
struct Scratch {
    double* alpha;
    int* order;
};

// `poll` is asked after each pass whether the call was stopped.
template <typename Index>
Outcome solveSquaredHinge(const Problem<Index>& problem, const Settings& settings, SplitMix64& rng, double* w,
                          const Scratch& scratch, const CoreWork* poll) {
    const Samples<Index>& X = *problem.samples;
    const int count = problem.count;
    const double diagonal = 0.5 / problem.cost;  // 1 / (2C)
    const double infinity = std::numeric_limits<double>::infinity();
    double* alpha = scratch.alpha;
    int* active = scratch.order;
    for (int j = 0; j < X.width(); ++j) w[j] = 0.0;
    for (int k = 0; k < count; ++k) alpha[k] = 0.0, active[k] = k;
    int activeCount = count;
    double shrinkAbove = infinity;
    Outcome outcome;
    while (outcome.iterations < settings.maxIterations) {
        ++outcome.iterations;
        shuffle(active, activeCount, rng);
        double largest = -infinity, smallest = infinity;
        for (int t = 0; t < activeCount;) {
            const int k = active[t];
            const int i = problem.members[k];
            const double y = problem.label(k);
            const double G = (y * X.dot(i, w) - 1.0) + diagonal * alpha[k];
            double projected = G;
            if (alpha[k] == 0.0) {
                if (G > shrinkAbove) {
                    --activeCount;
                    active[t] = active[activeCount];
                    active[activeCount] = k;
                    continue;
                }
                if (G > 0.0) projected = 0.0;
            }
            if (projected > largest) largest = projected;
            if (projected < smallest) smallest = projected;
            if (projected != 0.0) {
                const double old = alpha[k];
                const double moved = old - G / (problem.squaredNorms[i] + diagonal);
                alpha[k] = moved > 0.0 ? moved : 0.0;
                X.addScaled(i, (alpha[k] - old) * y, w);
            }
            ++t;
        }
        if (poll != nullptr) poll->pollStop();
        if (largest - smallest < settings.tolerance) {
            if (activeCount == count) {
                outcome.converged = true;
                break;
            }
            activeCount = count;
            shrinkAbove = infinity;
            continue;
        }
        shrinkAbove = largest > 0.0 ? largest : infinity;
    }
    return outcome;
}

// The one-variable problem of coordinate i, in the new value z of a_i: minimise
// z log z + (C - z) log(C - z) + a (z - a_i)^2 / 2 + b (z - a_i), a = x_i.x_i,
// b = y_i x_i.w. Its derivative log(z / (C - z)) + a (z - a_i) + b rises; where it is
// 0 or more at z = C/2 the solution is at most C/2 and Newton's method runs on u = z,
// from min(a_i, C/2); otherwise on u = C - z, whose derivative is
// log(u / (C - u)) + a (u - (C - a_i)) - b, from min(C - a_i, C/2). A step to u <= 0 is
// replaced by u / 10 (written 0.1 * u). It stops when |derivative| <= inner, or after
// 100 steps.
template <typename Index>
Outcome solveLogistic(const Problem<Index>& problem, const Settings& settings, SplitMix64& rng, double* w,
                      const Scratch& scratch, const CoreWork* poll) {
    const Samples<Index>& X = *problem.samples;
    const int count = problem.count;
    const double C = problem.cost;
    const double half = 0.5 * C;
    const double inner = 0.1 * settings.tolerance;
    double* alpha = scratch.alpha;  // alpha[2k] = a_k, alpha[2k + 1] = C - a_k
    int* order = scratch.order;
    const double start = 1e-3 * C < 1e-8 ? 1e-3 * C : 1e-8;
    for (int j = 0; j < X.width(); ++j) w[j] = 0.0;
    for (int k = 0; k < count; ++k) {
        alpha[2 * k] = start;
        alpha[2 * k + 1] = C - start;
        order[k] = k;
        X.addScaled(problem.members[k], problem.label(k) * start, w);
    }
    double first = -1.0;
    Outcome outcome;
    while (outcome.iterations < settings.maxIterations) {
        ++outcome.iterations;
        shuffle(order, count, rng);
        double largest = 0.0;
        for (int t = 0; t < count; ++t) {
            const int k = order[t];
            const int i = problem.members[k];
            const double y = problem.label(k);
            const double a = problem.squaredNorms[i];
            const double b = y * X.dot(i, w);
            const double low = alpha[2 * k], high = alpha[2 * k + 1];
            const double gradient = std::log(low / high) + b;
            const double size = std::fabs(gradient);
            if (size > largest) largest = size;
            if (size <= inner) continue;
            const bool fromBelow = a * (half - low) + b >= 0.0;
            const double anchor = fromBelow ? low : high;
            const double shift = fromBelow ? b : -b;
            double u = anchor < half ? anchor : half;
            for (int step = 0; step < 100; ++step) {
                const double v = C - u;
                const double g = std::log(u / v) + a * (u - anchor) + shift;
                if (std::fabs(g) <= inner) break;
                const double next = u - g / (a + C / (u * v));
                u = next > 0.0 ? next : 0.1 * u;
            }
            double delta;
            if (fromBelow) {
                alpha[2 * k] = u;
                alpha[2 * k + 1] = C - u;
                delta = u - low;
            } else {
                alpha[2 * k] = C - u;
                alpha[2 * k + 1] = u;
                delta = high - u;
            }
            X.addScaled(i, delta * y, w);
        }
        if (poll != nullptr) poll->pollStop();
        if (first < 0.0) first = largest;
        if (largest <= settings.tolerance * first) {
            outcome.converged = true;
            break;
        }
    }
    return outcome;
}

template <typename Index>
Outcome solve(const Problem<Index>& problem, const Settings& settings, SplitMix64& rng, double* w,
              const Scratch& scratch, const CoreWork* poll) {
    return settings.loss == Loss::logistic ? solveLogistic(problem, settings, rng, w, scratch, poll)
                                           : solveSquaredHinge(problem, settings, rng, w, scratch, poll);
}

inline int problemCount(int classes) { return classes == 2 ? 1 : classes; }
inline int positiveClass(int classes, int problem) { return classes == 2 ? 1 : problem; }

// The class the weights (width x problems, one column per problem) give sample i: the
// largest score, the first of equal ones; with one problem, class 1 where its score
// is above 0 (scores -s and s).
template <typename Index>
int predict(const Samples<Index>& X, int i, const double* weights, int classes) {
    const std::size_t width = static_cast<std::size_t>(X.width());
    if (classes == 2) return X.dot(i, weights) > 0.0 ? 1 : 0;
    int best = 0;
    double bestScore = X.dot(i, weights);
    for (int c = 1; c < classes; ++c) {
        const double score = X.dot(i, weights + c * width);
        if (score > bestScore) best = c, bestScore = score;
    }
    return best;
}

struct Request {
    Settings settings;
    const double* costs = nullptr;  // the C values to try (one unless folds >= 2)
    int costCount = 1;
    int folds = 0;  // 0: no cross-validation; otherwise 2..n
    std::uint64_t seed = 0;
    const int* classOf = nullptr;  // each sample's class, 0..classes-1
    int classes = 2;
};

struct Results {
    double* weights = nullptr;     // width x problems: the fit with the chosen C
    double* iterations = nullptr;  // per problem
    double* converged = nullptr;   // per problem, 1 or 0
    double* accuracy = nullptr;    // 2 x costCount: mean accuracy over the folds, fits that hit the limit
    int best = 0;                  // the chosen C: the best mean accuracy, the smallest C of equal ones
};

// Scratch the call takes besides the samples and the cross-validation's weights (as
// many as the output's), in bytes: squared norms, folds, alpha pairs, the order and
// the members of a fit.
inline std::uint64_t scratchBytes(int n) { return std::uint64_t(n) * (3 * sizeof(double) + 3 * sizeof(int)); }

inline void drawFolds(int n, const int* classOf, int classes, int folds, std::uint64_t seed, int* foldOf,
                      int* list) {
    SplitMix64 rng(~seed);
    long dealt = 0;
    for (int c = 0; c < classes; ++c) {
        int size = 0;
        for (int i = 0; i < n; ++i)
            if (classOf[i] == c) list[size++] = i;
        shuffle(list, size, rng);
        for (int t = 0; t < size; ++t) foldOf[list[t]] = static_cast<int>(dealt++ % folds);
    }
}

template <typename Index>
void train(const Samples<Index>& X, const Request& request, Results& results, const CoreWork& work) {
    const int n = X.n;
    const int width = X.width();
    const int problems = problemCount(request.classes);

    CoreBuffer<double> squaredNorms(work, static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i) squaredNorms[i] = X.dot(i, nullptr);
    CoreBuffer<int> foldOf(work, static_cast<std::size_t>(n));
    CoreBuffer<double> alphas(work, 2 * static_cast<std::size_t>(n));
    CoreBuffer<int> orders(work, static_cast<std::size_t>(n));
    CoreBuffer<int> members(work, static_cast<std::size_t>(n));

    // The problems' seeds, the same for every fit of the call.
    SplitMix64 master(request.seed);
    CoreBuffer<std::uint64_t> seeds(work, static_cast<std::size_t>(problems));
    for (int p = 0; p < problems; ++p) seeds[p] = master.next();

    // Fits problem p on the samples outside fold `fold` (all samples when fold < 0).
    auto fit = [&](int p, int fold, double cost, double* w) {
        int count = 0;
        for (int i = 0; i < n; ++i)
            if (fold < 0 || foldOf[i] != fold) members[count++] = i;
        Problem<Index> problem{&X,
                               members.data(),
                               count,
                               request.classOf,
                               positiveClass(request.classes, p),
                               squaredNorms.data(),
                               cost};
        SplitMix64 rng(seeds[p]);
        return solve(problem, request.settings, rng, w, Scratch{alphas.data(), orders.data()}, &work);
    };

    results.best = 0;
    if (request.folds >= 2) {
        drawFolds(n, request.classOf, request.classes, request.folds, request.seed, foldOf.data(),
                  members.data());
        // Each C and fold: its problems' fits, then the fold's predictions with them.
        CoreBuffer<double> weights(work, std::size_t(problems) * std::size_t(width));
        double bestAccuracy = -1.0;
        for (int c = 0; c < request.costCount; ++c) {
            double sum = 0.0;
            int stopped = 0;
            for (int fold = 0; fold < request.folds; ++fold) {
                for (int p = 0; p < problems; ++p)
                    if (!fit(p, fold, request.costs[c], weights.data() + std::size_t(p) * std::size_t(width))
                             .converged)
                        ++stopped;
                int right = 0, tried = 0;
                for (int i = 0; i < n; ++i) {
                    if (foldOf[i] != fold) continue;
                    ++tried;
                    if (predict(X, i, weights.data(), request.classes) == request.classOf[i]) ++right;
                }
                sum += static_cast<double>(right) / static_cast<double>(tried);
            }
            const double mean = sum / static_cast<double>(request.folds);
            results.accuracy[2 * c] = mean;
            results.accuracy[2 * c + 1] = stopped;
            if (mean > bestAccuracy ||
                (mean == bestAccuracy && request.costs[c] < request.costs[results.best])) {
                bestAccuracy = mean;
                results.best = c;
            }
        }
    }

    const double cost = request.costs[results.best];
    for (int p = 0; p < problems; ++p) {
        const Outcome outcome = fit(p, -1, cost, results.weights + std::size_t(p) * std::size_t(width));
        results.iterations[p] = static_cast<double>(outcome.iterations);
        results.converged[p] = outcome.converged ? 1.0 : 0.0;
    }
}

// Samples given as rows (n x d) made into columns (d x n) in `out`.
inline void transposeFull(const double* in, int n, int d, double* out) {
    const int block = 64;
    for (int i0 = 0; i0 < n; i0 += block) {
        const int i1 = i0 + block < n ? i0 + block : n;
        for (int j = 0; j < d; ++j)
            for (int i = i0; i < i1; ++i)
                out[std::size_t(i) * std::size_t(d) + std::size_t(j)] =
                    in[std::size_t(j) * std::size_t(n) + std::size_t(i)];
    }
}

// A sparse n x d matrix (compressed columns) as its d x n transpose: `starts` gets n + 1
// entries, `rows` and `values` the stored values, features rising within each sample.
template <typename InIndex, typename OutIndex>
void transposeSparse(const InIndex* inRows, const InIndex* inStarts, const double* inValues, int n, int d,
                     OutIndex* starts, OutIndex* rows, double* values) {
    for (int i = 0; i <= n; ++i) starts[i] = 0;
    const std::size_t stored = static_cast<std::size_t>(inStarts[d]);
    for (std::size_t p = 0; p < stored; ++p) ++starts[static_cast<std::size_t>(inRows[p]) + 1];
    for (int i = 0; i < n; ++i) starts[i + 1] += starts[i];
    // `starts[i]` runs ahead while sample i is filled, then is put back.
    for (int j = 0; j < d; ++j)
        for (std::size_t p = static_cast<std::size_t>(inStarts[j]);
             p < static_cast<std::size_t>(inStarts[j + 1]); ++p) {
            const std::size_t i = static_cast<std::size_t>(inRows[p]);
            const std::size_t at = static_cast<std::size_t>(starts[i]++);
            rows[at] = static_cast<OutIndex>(j);
            values[at] = inValues[p];
        }
    for (int i = n; i > 0; --i) starts[i] = starts[i - 1];
    starts[0] = 0;
}

}  // namespace linearSolver
