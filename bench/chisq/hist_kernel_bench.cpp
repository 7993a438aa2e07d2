#include "moduleBench.h"

#include <benchmark/benchmark.h>

static void BM_hist_kernel(benchmark::State& state) {
    const int d = static_cast<int>(state.range(0));
    const int n = static_cast<int>(state.range(1));
    host::Array X = host::doubles(d, n, uniformValues(static_cast<std::size_t>(d) * n, 1));
    host::Array gamma = host::scalar(0.5);
    for (auto _ : state) {
        host::Result result = benchModule("hist_kernel").call(1, {X.get(), gamma.get()});
        benchmark::DoNotOptimize(result.outputs[0].get());
    }
    state.counters["pairs/s"] =
        benchmark::Counter(static_cast<double>(n) * (n - 1) / 2, benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_hist_kernel)->Args({256, 500})->Args({256, 2000})->Unit(benchmark::kMillisecond);
