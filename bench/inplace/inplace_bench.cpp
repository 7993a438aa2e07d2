// The in-place modules on an n x n single matrix, against what a copy of A alone costs.
#include "moduleBench.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>

namespace {

std::vector<float> uniformSingles(std::size_t count, unsigned seed) {
    const std::vector<double> values = uniformValues(count, seed);
    return std::vector<float>(values.begin(), values.end());
}

// Bytes moved per iteration: A read and written (or read and copied), B read as well.
void countTraffic(benchmark::State& state, std::size_t elements, double bytesPerElement) {
    state.counters["GB/s"] =
        benchmark::Counter(bytesPerElement * elements, benchmark::Counter::kIsIterationInvariantRate,
                           benchmark::Counter::kIs1000);
}

// Second inputs: x of n values, or an n x n B, or one value c.
void BM_inplace(benchmark::State& state, const char* name, bool matrixSecond) {
    const std::size_t n = static_cast<std::size_t>(state.range(0));
    host::Array A = host::singles(n, n, uniformSingles(n * n, 1));
    host::Array second = matrixSecond ? host::singles(n, n, uniformSingles(n * n, 2))
                                      : host::singles(n, 1, uniformSingles(n, 2));
    const host::Module& module = benchModule(name);
    for (auto _ : state) {
        module.call(0, {A.get(), second.get()});
        benchmark::ClobberMemory();
    }
    countTraffic(state, n * n, matrixSecond ? 12.0 : 8.0);
}

// The plain copy of A into storage that already exists, the least a result that is
// not written in place costs.
void BM_copyA(benchmark::State& state) {
    const std::size_t n = static_cast<std::size_t>(state.range(0));
    const std::vector<float> A = uniformSingles(n * n, 1);
    std::vector<float> copy(n * n);
    for (auto _ : state) {
        std::memcpy(copy.data(), A.data(), n * n * sizeof(float));
        benchmark::ClobberMemory();
    }
    countTraffic(state, n * n, 8.0);
}

// The same copy into newly allocated storage, as a result that is not written in place
// gets it; the first touch of every fresh page is part of the cost.
void BM_copyAIntoNewStorage(benchmark::State& state) {
    const std::size_t n = static_cast<std::size_t>(state.range(0));
    const std::vector<float> A = uniformSingles(n * n, 1);
    for (auto _ : state) {
        std::unique_ptr<float[]> copy(new float[n * n]);
        std::memcpy(copy.get(), A.data(), n * n * sizeof(float));
        benchmark::DoNotOptimize(copy.get());
        benchmark::ClobberMemory();
    }
    countTraffic(state, n * n, 8.0);
}

}  // namespace

BENCHMARK_CAPTURE(BM_inplace, ipOuterPlus, "ipOuterPlus", false)
    ->Arg(1000)
    ->Arg(4000)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_inplace, ipOuterMinus, "ipOuterMinus", false)->Arg(4000)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_inplace, ipArrayPlus, "ipArrayPlus", true)->Arg(4000)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_inplace, ipScalarPlus, "ipScalarPlus", false)->Arg(4000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_copyA)->Arg(1000)->Arg(4000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_copyAIntoNewStorage)->Arg(4000)->Unit(benchmark::kMillisecond);
