#include "moduleBench.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <vector>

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

// What lrk_hist at d x n, rank r cannot go below on this machine: the memory traffic
// of its steps alone. Step k reads the features of the n-k-1 samples not yet pivoted
// and their k earlier factor columns, and writes their entry of column k, one column
// per pass, in layouts like the module's: samples grouped by eight, and each group's
// earlier columns one contiguous run (rounded up to four lines).
// The blocks are touched before timing, so no page faults are counted, and the bits
// are folded with integer operations in four independent chains, so nothing limits
// the reading but memory.
#if defined(__GNUC__) && defined(__x86_64__)
#include <immintrin.h>

// Folds count 64-byte lines (count a multiple of 4) into `bits`.
__attribute__((target("avx2"))) static __m256i foldLines(__m256i bits, const std::uint64_t* values,
                                                         std::size_t count) {
    __m256i chain[4] = {bits, _mm256_setzero_si256(), _mm256_setzero_si256(), _mm256_setzero_si256()};
    for (std::size_t line = 0; line < count; line += 4)
        for (int u = 0; u < 4; ++u) {
            const __m256i* at = reinterpret_cast<const __m256i*>(values + (line + u) * 8);
            chain[u] = _mm256_xor_si256(chain[u],
                                        _mm256_xor_si256(_mm256_load_si256(at), _mm256_load_si256(at + 1)));
        }
    return _mm256_xor_si256(_mm256_xor_si256(chain[0], chain[1]), _mm256_xor_si256(chain[2], chain[3]));
}

__attribute__((target("avx2"))) static void BM_lrk_hist_floor(benchmark::State& state) {
    if (!__builtin_cpu_supports("avx2")) return state.SkipWithError("no AVX2 on this processor");
    constexpr std::size_t lanes = 8;
    const std::size_t d = static_cast<std::size_t>(state.range(0));
    const std::size_t n = static_cast<std::size_t>(state.range(1));
    const std::size_t r = static_cast<std::size_t>(state.range(2));
    const std::size_t groups = (n + lanes - 1) / lanes;
    const auto block = [](std::size_t count) {
        auto* values = static_cast<std::uint64_t*>(std::aligned_alloc(64, count * 8));
        std::fill(values, values + count, 1);
        return std::unique_ptr<std::uint64_t, decltype(&std::free)>(values, &std::free);
    };
    const auto features = block(groups * d * lanes);
    const auto factor = block(groups * (r + 4) * lanes);
    for (auto _ : state) {
        for (std::size_t k = 0; k < r; ++k) {
            for (std::size_t group = (k + 1) / lanes; group < groups; ++group) {
                std::uint64_t* row = factor.get() + group * (r + 4) * lanes;
                __m256i bits = foldLines(_mm256_setzero_si256(), features.get() + group * d * lanes, d);
                bits = foldLines(bits, row, (k + 3) / 4 * 4);
                _mm256_store_si256(reinterpret_cast<__m256i*>(row + k * lanes), bits);
                _mm256_store_si256(reinterpret_cast<__m256i*>(row + k * lanes + 4), bits);
            }
        }
        benchmark::DoNotOptimize(factor.get()[r * lanes]);
    }
    double bytes = 0.0;
    for (std::size_t k = 0; k < r; ++k) bytes += 8.0 * static_cast<double>((n - k - 1) * (d + k + 1));
    state.counters["bytes/s"] = benchmark::Counter(bytes, benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_lrk_hist_floor)->Args({128, 20000, 300})->Unit(benchmark::kMillisecond);
#endif
