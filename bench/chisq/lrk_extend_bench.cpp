/*
 * Times lrk_hist_extend on new samples at several ranks, and three modules that work on the pairs
 * of one sample matrix. The extension benchmark builds normalised columns, factorises the training
 * samples once, then passes both factor outputs to every timed call. The matrix benchmarks share
 * one runner, which draws the same unnormalised values for each module, so their times can be
 * compared directly. Inputs are built before the timing loops, and results are released inside
 * them.
 */
#include "moduleBench.h"

#include <benchmark/benchmark.h>

#include <cstddef>
#include <vector>

// Normalised histograms of d bins, one per column.
static std::vector<double> histogramValues(int d, int n, unsigned seed) {
    std::vector<double> values = uniformValues(static_cast<std::size_t>(d) * n, seed);
    for (int i = 0; i < n; ++i) {
        double total = 0.0;
        // Column-major: bin f of sample i is at f + i * d, so with d = 256, bin 5 of sample 3 is
        // at 773. The total must be complete before the division below starts.
        for (int f = 0; f < d; ++f) total += values[f + static_cast<std::size_t>(i) * d];
        for (int f = 0; f < d; ++f) values[f + static_cast<std::size_t>(i) * d] /= total;
    }
    return values;
}

// The rows of m new samples for a factor of n training samples of d bins at rank r
// (lrk_hist to rank r once, outside the timing).
static void BM_lrk_hist_extend(benchmark::State& state) {
    const int d = static_cast<int>(state.range(0));
    const int n = static_cast<int>(state.range(1));
    const int m = static_cast<int>(state.range(2));
    const int r = static_cast<int>(state.range(3));
    host::Array X = host::doubles(d, n, histogramValues(d, n, 1));
    // A different seed from X, so the new samples are not copies of the training samples.
    host::Array Y = host::doubles(d, m, histogramValues(d, m, 2));
    host::Array gamma = host::scalar(1.0), eta = host::scalar(0.0), rank = host::scalar(r);
    host::Result factor = benchModule("lrk_hist").call(2, {X.get(), gamma.get(), eta.get(), rank.get()});
    for (auto _ : state) {
        host::Result result =
            benchModule("lrk_hist_extend")
                .call(1, {Y.get(), X.get(), gamma.get(), factor.outputs[0].get(), factor.outputs[1].get()});
        benchmark::DoNotOptimize(result.outputs[0].get());
    }
    state.counters["rows/s"] = benchmark::Counter(m, benchmark::Counter::kIsIterationInvariantRate);
}
// Arguments are d, n, m, r; only the rank changes, so the time differences show what the rank
// costs.
BENCHMARK(BM_lrk_hist_extend)
    ->Args({256, 2000, 2000, 8})
    ->Args({256, 2000, 2000, 32})
    ->Args({256, 2000, 2000, 128})
    ->Args({256, 2000, 2000, 256})
    ->Unit(benchmark::kMillisecond);

// The distance matrix beside the kernel matrix of the same samples: the same
// distances, without the exp.
static void runMatrix(benchmark::State& state, const char* module, bool withGamma) {
    const int d = static_cast<int>(state.range(0));
    const int n = static_cast<int>(state.range(1));
    host::Array X = host::doubles(d, n, uniformValues(static_cast<std::size_t>(d) * n, 1));
    host::Array gamma = host::scalar(0.5);
    // Holds borrowed pointers: X and gamma must outlive the loop.
    std::vector<const mxArray*> inputs{X.get()};
    if (withGamma) inputs.push_back(gamma.get());
    for (auto _ : state) {
        host::Result result = benchModule(module).call(1, inputs);
        benchmark::DoNotOptimize(result.outputs[0].get());
    }
    // The cast makes the product a double, so it cannot overflow int; n = 2000 gives 1999000 pairs
    // per iteration.
    state.counters["pairs/s"] = benchmark::Counter(static_cast<double>(n) * (n - 1) / 2,
                                                   benchmark::Counter::kIsIterationInvariantRate);
}
static void BM_hist_distance(benchmark::State& state) { runMatrix(state, "hist_distance", false); }
static void BM_hist_kernel_beside_distance(benchmark::State& state) { runMatrix(state, "hist_kernel", true); }
static void BM_hist_gamma(benchmark::State& state) { runMatrix(state, "hist_gamma", false); }
BENCHMARK(BM_hist_distance)->Args({256, 2000})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_hist_kernel_beside_distance)->Args({256, 2000})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_hist_gamma)->Args({256, 2000})->Unit(benchmark::kMillisecond);
