#include "moduleBench.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstddef>

#if defined(__GNUC__) && defined(__x86_64__)
#include <immintrin.h>
#endif

// The kernel matrix of n samples of d features (the two-input form).
static void BM_hist_kernel(benchmark::State& state) {
    const int d = static_cast<int>(state.range(0));
    const int n = static_cast<int>(state.range(1));
    host::Array X = host::doubles(d, n, uniformValues(static_cast<std::size_t>(d) * n, 1));
    host::Array gamma = host::scalar(0.5);
    for (auto _ : state) {
        host::Result result = benchModule("hist_kernel").call(1, {X.get(), gamma.get()});
        benchmark::DoNotOptimize(result.outputs[0].get());
    }
    state.counters["pairs/s"] = benchmark::Counter(static_cast<double>(n) * (n - 1) / 2,
                                                   benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_hist_kernel)->Args({256, 500})->Args({256, 2000})->Unit(benchmark::kMillisecond);

// The cross kernel between n and m samples: hist_kernel(X, gamma, Y), Y not X.
static void BM_hist_kernel_cross(benchmark::State& state) {
    const int d = static_cast<int>(state.range(0));
    const int n = static_cast<int>(state.range(1));
    const int m = static_cast<int>(state.range(2));
    host::Array X = host::doubles(d, n, uniformValues(static_cast<std::size_t>(d) * n, 1));
    host::Array Y = host::doubles(d, m, uniformValues(static_cast<std::size_t>(d) * m, 2));
    host::Array gamma = host::scalar(0.5);
    for (auto _ : state) {
        host::Result result = benchModule("hist_kernel").call(1, {X.get(), gamma.get(), Y.get()});
        benchmark::DoNotOptimize(result.outputs[0].get());
    }
    state.counters["pairs/s"] =
        benchmark::Counter(static_cast<double>(n) * m, benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_hist_kernel_cross)->Args({256, 2000, 2000})->Unit(benchmark::kMillisecond);

// What the two-input form at d x n cannot go below on this machine: one division per
// feature of each of the n(n-1)/2 pairs, as wide vector divisions with independent
// accumulators, and one exp per pair. BM_hist_kernel / BM_hist_kernel_floor_* is how
// close the module gets.
#if defined(__GNUC__) && defined(__x86_64__)
// Operands of the floor's divisions: histogram-like values, read from a block that
// stays in the first-level cache, as the module's own operands mostly are.
constexpr std::size_t operandCount = 4096;

template <class Divide>
static void runFloor(benchmark::State& state, std::size_t pairs, int width, Divide divide) {
    const int d = static_cast<int>(state.range(0));
    const std::size_t vectorDivisions = pairs * d / width;
    const std::vector<double> numerators = uniformValues(operandCount, 3);
    std::vector<double> denominators = uniformValues(operandCount, 4);
    for (double& value : denominators) value += 0.5;
    const std::vector<double> distances = uniformValues(operandCount, 5);
    for (auto _ : state) {
        double total = divide(numerators.data(), denominators.data(), vectorDivisions);
        for (std::size_t p = 0; p < pairs; ++p) total += std::exp(-0.5 * distances[p % operandCount]);
        benchmark::DoNotOptimize(total);
    }
    state.counters["pairs/s"] =
        benchmark::Counter(static_cast<double>(pairs), benchmark::Counter::kIsIterationInvariantRate);
}

// `count` vector divisions in eight independent chains of sums.
__attribute__((target("avx512f"))) static double divideAvx512(const double* numerators,
                                                              const double* denominators, std::size_t count) {
    constexpr int chains = 8;
    __m512d sum[chains];
    for (int c = 0; c < chains; ++c) sum[c] = _mm512_setzero_pd();
    for (std::size_t k = 0; k + chains <= count; k += chains) {
        const std::size_t at = (k * 8) % (operandCount - chains * 8);
        for (int c = 0; c < chains; ++c)
            sum[c] = _mm512_add_pd(sum[c], _mm512_div_pd(_mm512_loadu_pd(numerators + at + c * 8),
                                                         _mm512_loadu_pd(denominators + at + c * 8)));
    }
    double lanes[8], total = 0.0;
    for (int c = 0; c < chains; ++c) {
        _mm512_storeu_pd(lanes, sum[c]);
        for (double lane : lanes) total += lane;
    }
    return total;
}

__attribute__((target("avx2"))) static double divideAvx2(const double* numerators, const double* denominators,
                                                         std::size_t count) {
    constexpr int chains = 8;
    __m256d sum[chains];
    for (int c = 0; c < chains; ++c) sum[c] = _mm256_setzero_pd();
    for (std::size_t k = 0; k + chains <= count; k += chains) {
        const std::size_t at = (k * 4) % (operandCount - chains * 4);
        for (int c = 0; c < chains; ++c)
            sum[c] = _mm256_add_pd(sum[c], _mm256_div_pd(_mm256_loadu_pd(numerators + at + c * 4),
                                                         _mm256_loadu_pd(denominators + at + c * 4)));
    }
    double lanes[4], total = 0.0;
    for (int c = 0; c < chains; ++c) {
        _mm256_storeu_pd(lanes, sum[c]);
        for (double lane : lanes) total += lane;
    }
    return total;
}

static std::size_t trianglePairs(const benchmark::State& state) {
    const std::size_t n = static_cast<std::size_t>(state.range(1));
    return n * (n - 1) / 2;
}
static void BM_hist_kernel_floor_avx512(benchmark::State& state) {
    if (!__builtin_cpu_supports("avx512f")) return state.SkipWithError("no AVX-512 on this processor");
    runFloor(state, trianglePairs(state), 8, divideAvx512);
}
static void BM_hist_kernel_floor_avx2(benchmark::State& state) {
    if (!__builtin_cpu_supports("avx2")) return state.SkipWithError("no AVX2 on this processor");
    runFloor(state, trianglePairs(state), 4, divideAvx2);
}
BENCHMARK(BM_hist_kernel_floor_avx512)->Args({256, 2000})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_hist_kernel_floor_avx2)->Args({256, 2000})->Unit(benchmark::kMillisecond);

// The same floor for the n x m entries of the cross form: at n = 2000, m = 256 also
// what lrk_hist_extend's kernel entries at rank 256 cannot go below.
static void BM_hist_kernel_cross_floor_avx512(benchmark::State& state) {
    if (!__builtin_cpu_supports("avx512f")) return state.SkipWithError("no AVX-512 on this processor");
    runFloor(state, static_cast<std::size_t>(state.range(1)) * static_cast<std::size_t>(state.range(2)), 8,
             divideAvx512);
}
BENCHMARK(BM_hist_kernel_cross_floor_avx512)->Args({256, 2000, 256})->Unit(benchmark::kMillisecond);
#endif
