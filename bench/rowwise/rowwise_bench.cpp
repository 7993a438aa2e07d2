// The row-wise modules through the stand-in host, on a tall array (200000 x 50) and a
// wide one (20000 x 500), beside a plain copy of the same array into a new host array:
// the least that any module returning a new array of that size can do. Fresh output
// pages are part of every call through the host; the last argument 0 turns huge-page
// advice off in the host and the modules alike (1 leaves it as the environment says).
//
// The kernel benchmarks write into a buffer already touched, so they show the
// traversal alone: each vector path against memcpy; the module's blocks of 4096 rows
// (a slice of 16 MB at 500 columns, 64 MB at 2000, read again backwards by the second
// pass) against blocks of 64 rows whose slice fits a level-2 cache; and the
// row-at-a-time loop that strides by M.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <map>
#include <tuple>
#include <type_traits>

#include "moduleBench.h"
#include "rowKernels.h"

namespace {

struct Size {
    int rows, cols;
};

Size sizeOf(const benchmark::State& state) {
    return {static_cast<int>(state.range(0)), static_cast<int>(state.range(1))};
}

std::size_t elements(Size size) { return static_cast<std::size_t>(size.rows) * size.cols; }

template <class T>
const host::Array& randomArray(Size size, unsigned seed) {
    static std::map<std::tuple<int, int, unsigned>, host::Array> arrays;
    host::Array& array = arrays[{size.rows, size.cols, seed}];
    if (!array) {
        const std::vector<double> values = uniformValues(elements(size), seed);
        if constexpr (std::is_same<T, float>::value)
            array = host::singles(size.rows, size.cols, std::vector<float>(values.begin(), values.end()));
        else
            array = host::doubles(size.rows, size.cols, values);
    }
    return array;
}

template <class T>
void setBytes(benchmark::State& state, Size size) {
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * elements(size) * sizeof(T));
}

void BM_copy(benchmark::State& state) {
    const Size size = sizeOf(state);
    const mxArray* X = randomArray<double>(size, 1).get();
    const SmallPagesOnly pages(state.range(2) == 0);
    for (auto _ : state) {
        host::Array Y = host::create(mxDOUBLE_CLASS, {std::size_t(size.rows), std::size_t(size.cols)});
        std::memcpy(mxGetPr(Y.get()), mxGetPr(X), sizeof(double) * elements(size));
        benchmark::DoNotOptimize(mxGetPr(Y.get()));
    }
    setBytes<double>(state, size);
}

void BM_l2unit(benchmark::State& state) {
    const Size size = sizeOf(state);
    const mxArray* X = randomArray<double>(size, 1).get();
    const SmallPagesOnly pages(state.range(2) == 0);
    for (auto _ : state) {
        host::Result result = benchModule("l2unit").call(1, {X});
        benchmark::DoNotOptimize(result.outputs[0].get());
    }
    setBytes<double>(state, size);
}

void BM_l2unit_typed_single(benchmark::State& state) {
    const Size size = sizeOf(state);
    const mxArray* X = randomArray<float>(size, 1).get();
    const SmallPagesOnly pages(state.range(2) == 0);
    for (auto _ : state) {
        host::Result result = benchModule("l2unit_typed").call(1, {X});
        benchmark::DoNotOptimize(result.outputs[0].get());
    }
    setBytes<float>(state, size);
}

void BM_dotscale(benchmark::State& state) {
    const Size size = sizeOf(state);
    const mxArray* A = randomArray<double>(size, 1).get();
    const mxArray* B = randomArray<double>(size, 2).get();
    const mxArray* C = randomArray<double>(size, 3).get();
    const SmallPagesOnly pages(state.range(2) == 0);
    for (auto _ : state) {
        host::Result result = benchModule("dotscale").call(1, {A, B, C});
        benchmark::DoNotOptimize(result.outputs[0].get());
    }
    setBytes<double>(state, size);
}

void BM_dotscale_typed_single(benchmark::State& state) {
    const Size size = sizeOf(state);
    const mxArray* A = randomArray<float>(size, 1).get();
    const mxArray* B = randomArray<float>(size, 2).get();
    const mxArray* C = randomArray<float>(size, 3).get();
    const SmallPagesOnly pages(state.range(2) == 0);
    for (auto _ : state) {
        host::Result result = benchModule("dotscale_typed").call(1, {A, B, C});
        benchmark::DoNotOptimize(result.outputs[0].get());
    }
    setBytes<float>(state, size);
}

// A buffer of the given size, written once before any timing; huge pages, as a
// module's output gets them.
double* touchedOutput(Size size) {
    static std::map<std::pair<int, int>, host::Array> outputs;
    host::Array& output = outputs[{size.rows, size.cols}];
    if (!output) {
        output = host::create(mxDOUBLE_CLASS, {std::size_t(size.rows), std::size_t(size.cols)});
        std::fill(mxGetPr(output.get()), mxGetPr(output.get()) + elements(size), 1.0);
    }
    return mxGetPr(output.get());
}

void BM_kernel_copy(benchmark::State& state) {
    const Size size = sizeOf(state);
    const double* X = mxGetPr(randomArray<double>(size, 1).get());
    double* Y = touchedOutput(size);
    for (auto _ : state) {
        std::memcpy(Y, X, sizeof(double) * elements(size));
        benchmark::ClobberMemory();
    }
    setBytes<double>(state, size);
}

// The kernel on one vector path (range 2: 0 plain, 1 AVX2, 2 AVX-512; capped by the
// processor), with the blocks the module chooses.
void BM_kernel_l2unit(benchmark::State& state) {
    const Size size = sizeOf(state);
    const double* X = mxGetPr(randomArray<double>(size, 1).get());
    double* Y = touchedOutput(size);
    const char* paths[] = {"plain", "avx2", "avx512"};
    setenv("MEXTOOLBOX_SIMD", paths[state.range(2)], 1);
    state.SetLabel(paths[static_cast<int>(simd::level())]);
    for (auto _ : state) {
        rowwise::normaliseRows(X, Y, size.rows, size.cols);
        benchmark::ClobberMemory();
    }
    unsetenv("MEXTOOLBOX_SIMD");
    setBytes<double>(state, size);
}

// The widest vector path with blocks of the given row count (range 2).
void BM_kernel_l2unit_fixed_blocks(benchmark::State& state) {
    const Size size = sizeOf(state);
    const double* X = mxGetPr(randomArray<double>(size, 1).get());
    double* Y = touchedOutput(size);
    const int blockRows = static_cast<int>(state.range(2));
    for (auto _ : state) {
        if (simd::processorLevel() == simd::Level::avx512)
            rowwise::lanes::normaliseRowsAvx512(X, Y, size.rows, size.cols, blockRows);
        else if (simd::processorLevel() == simd::Level::avx2)
            rowwise::lanes::normaliseRowsAvx2(X, Y, size.rows, size.cols, blockRows);
        else
            rowwise::lanes::normaliseRows<double, 1>(X, Y, size.rows, size.cols, blockRows);
        benchmark::ClobberMemory();
    }
    setBytes<double>(state, size);
}

void BM_kernel_l2unit_row_stride(benchmark::State& state) {
    const Size size = sizeOf(state);
    const int M = size.rows, N = size.cols;
    const double* X = mxGetPr(randomArray<double>(size, 1).get());
    double* Y = touchedOutput(size);
    for (auto _ : state) {
        for (int i = 0; i < M; ++i) {
            double sum = 0;
            for (int j = 0; j < N; ++j) sum = sum + X[i + std::size_t(j) * M] * X[i + std::size_t(j) * M];
            const double reciprocal = 1.0 / std::sqrt(sum);
            for (int j = 0; j < N; ++j) Y[i + std::size_t(j) * M] = X[i + std::size_t(j) * M] * reciprocal;
        }
        benchmark::ClobberMemory();
    }
    setBytes<double>(state, size);
}

void BM_kernel_dotscale(benchmark::State& state) {
    const Size size = sizeOf(state);
    const double* A = mxGetPr(randomArray<double>(size, 1).get());
    const double* B = mxGetPr(randomArray<double>(size, 2).get());
    const double* C = mxGetPr(randomArray<double>(size, 3).get());
    double* D = touchedOutput(size);
    const char* paths[] = {"plain", "avx2", "avx512"};
    setenv("MEXTOOLBOX_SIMD", paths[state.range(2)], 1);
    state.SetLabel(paths[static_cast<int>(simd::level())]);
    for (auto _ : state) {
        rowwise::scaleRowsByDots(A, B, C, D, size.rows, size.cols);
        benchmark::ClobberMemory();
    }
    unsetenv("MEXTOOLBOX_SIMD");
    setBytes<double>(state, size);
}

}  // namespace

// {rows, cols, huge pages off/on}
#define HOST_SIZES \
    ->Args({200000, 50, 0})->Args({200000, 50, 1})->Args({20000, 500, 0})->Args({20000, 500, 1})
BENCHMARK(BM_copy) HOST_SIZES->Unit(benchmark::kMillisecond);
BENCHMARK(BM_l2unit) HOST_SIZES->Unit(benchmark::kMillisecond);
BENCHMARK(BM_l2unit_typed_single) HOST_SIZES->Unit(benchmark::kMillisecond);
BENCHMARK(BM_dotscale) HOST_SIZES->Unit(benchmark::kMillisecond);
BENCHMARK(BM_dotscale_typed_single) HOST_SIZES->Unit(benchmark::kMillisecond);
// {rows, cols, path}
#define KERNEL_SIZES(path) ->Args({200000, 50, path})->Args({20000, 500, path})
BENCHMARK(BM_kernel_copy) KERNEL_SIZES(0)->Args({20000, 2000, 0})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_kernel_l2unit) KERNEL_SIZES(0) KERNEL_SIZES(1) KERNEL_SIZES(2)->Unit(benchmark::kMillisecond);
// {rows, cols, rows per block}
BENCHMARK(BM_kernel_l2unit_fixed_blocks)
    ->Args({20000, 500, 4096})
    ->Args({20000, 500, 64})
    ->Args({20000, 2000, 4096})
    ->Args({20000, 2000, 64})
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_kernel_l2unit_row_stride) KERNEL_SIZES(0)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_kernel_dotscale) KERNEL_SIZES(0) KERNEL_SIZES(1) KERNEL_SIZES(2)->Unit(benchmark::kMillisecond);
