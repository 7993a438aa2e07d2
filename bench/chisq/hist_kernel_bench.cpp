#include "hugePages.h"
#include "moduleBench.h"
#include "pairDistances.h"

#include <benchmark/benchmark.h>
#include <sys/mman.h>

#include <chrono>
#include <cmath>
#include <cstddef>
#include <new>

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

// The cross kernel's cost per pair and feature as the output grows, and the share of
// it that is the first write of fresh output pages: the core alone (no host), n x n
// samples of 256 features into a fresh block (huge-page advice, as the hosts give
// it; range 1 = 1) or into one block written before (0), on range 2 threads. The
// difference between the two is the page faults.
static void BM_hist_kernel_cross_output(benchmark::State& state) {
    constexpr int d = 256;
    const int n = static_cast<int>(state.range(0));
    const bool fresh = state.range(1) != 0;
    const unsigned threads = static_cast<unsigned>(state.range(2));
    const std::vector<double> x = uniformValues(static_cast<std::size_t>(d) * n, 1);
    const std::vector<double> y = uniformValues(static_cast<std::size_t>(d) * n, 2);
    sampleColumns::Columns X, Y;
    X.d = Y.d = d;
    X.n = Y.n = n;
    X.full = x.data();
    Y.full = y.data();
    const CoreWork work = plainCoreWork();
    const std::size_t bytes = static_cast<std::size_t>(n) * n * sizeof(double);
    const auto freshBlock = [bytes] {
        void* block = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (block == MAP_FAILED) throw std::bad_alloc();
        hugepages::adviseHugePages(block, bytes);
        return static_cast<double*>(block);
    };
    double* reused = fresh ? nullptr : freshBlock();
    if (reused) pairDistances::kernelMatrix(simd::level(), X, Y, true, 0.5, reused, work, threads);
    double seconds = 0.0;
    for (auto _ : state) {
        double* K = fresh ? freshBlock() : reused;
        const auto start = std::chrono::steady_clock::now();
        pairDistances::kernelMatrix(simd::level(), X, Y, true, 0.5, K, work, threads);
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        benchmark::DoNotOptimize(K);
        if (fresh) munmap(K, bytes);
    }
    if (reused) munmap(reused, bytes);
    const double units = static_cast<double>(n) * n * d * static_cast<double>(state.iterations());
    state.counters["ns_per_pair_feature"] = 1e9 * seconds / units;
}
BENCHMARK(BM_hist_kernel_cross_output)
    ->ArgsProduct({{2000, 8000}, {1, 0}, {1, 8}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
