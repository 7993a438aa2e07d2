#include "moduleBench.h"

#include <benchmark/benchmark.h>

// Factorises n normalised histograms of d bins to rank r (tolerance 0, so every run
// takes r steps), and reports the residual ratio reached.
static void runFactorisation(benchmark::State& state, const char* module, bool pair) {
    const int d = static_cast<int>(state.range(0));
    const int n = static_cast<int>(state.range(1));
    const int r = static_cast<int>(state.range(2));
    std::vector<double> values = uniformValues(static_cast<std::size_t>(d) * n, 1);
    for (int i = 0; i < n; ++i) {
        double total = 0.0;
        for (int f = 0; f < d; ++f) total += values[f + static_cast<std::size_t>(i) * d];
        for (int f = 0; f < d; ++f) values[f + static_cast<std::size_t>(i) * d] /= total;
    }
    host::Array X = host::doubles(d, n, values);
    host::Array gamma = host::scalar(1.0), eta = host::scalar(0.0);
    host::Array rank = host::scalar(r), split = host::scalar(d / 2);
    std::vector<const mxArray*> inputs{X.get(), gamma.get(), eta.get(), rank.get()};
    if (pair) inputs.push_back(split.get());
    double ratio = 0.0, steps = 0.0;
    for (auto _ : state) {
        host::Result result = benchModule(module).call(4, inputs);
        steps = host::values(result.outputs[2].get())[0];
        ratio = host::values(result.outputs[3].get())[0];
    }
    state.counters["rank"] = steps;
    state.counters["residual_ratio"] = ratio;
    state.counters["entries/s"] = benchmark::Counter(static_cast<double>(n) * steps - steps * (steps + 1) / 2,
                                                     benchmark::Counter::kIsIterationInvariantRate);
}

static void BM_lrk_hist(benchmark::State& state) { runFactorisation(state, "lrk_hist", false); }
static void BM_lrk_hist_pair(benchmark::State& state) { runFactorisation(state, "lrk_hist_pair", true); }

BENCHMARK(BM_lrk_hist)->Args({128, 2000, 100})->Args({128, 20000, 300})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_lrk_hist_pair)->Args({128, 2000, 100})->Args({128, 20000, 300})->Unit(benchmark::kMillisecond);
