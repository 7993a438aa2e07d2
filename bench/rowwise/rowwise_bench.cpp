// The row-wise modules on a tall array (200000 x 50), beside a plain copy of the same
// array through the host: the least that any module returning a new array of that
// size can do. Fresh output pages are part of every call through the host; the
// kernel benchmarks below write into a buffer already touched, so they show the
// traversal alone: the modules' column walk against the row-at-a-time loop that
// strides by M through memory, and against memcpy.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstring>

#include "moduleBench.h"
#include "rowKernels.h"

namespace {

constexpr int rows = 200000;
constexpr int cols = 50;

const host::Array& tallDoubles(unsigned seed) {
    static std::map<unsigned, host::Array> arrays;
    host::Array& array = arrays[seed];
    if (!array) array = host::doubles(rows, cols, uniformValues(std::size_t(rows) * cols, seed));
    return array;
}

const host::Array& tallSingles(unsigned seed) {
    static std::map<unsigned, host::Array> arrays;
    host::Array& array = arrays[seed];
    if (!array) {
        const std::vector<double> values = uniformValues(std::size_t(rows) * cols, seed);
        array = host::singles(rows, cols, std::vector<float>(values.begin(), values.end()));
    }
    return array;
}

template <class T>
void setBytes(benchmark::State& state) {
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * rows * cols * sizeof(T));
}

void BM_copy(benchmark::State& state) {
    const mxArray* X = tallDoubles(1).get();
    for (auto _ : state) {
        host::Array Y = host::create(mxDOUBLE_CLASS, {std::size_t(rows), std::size_t(cols)});
        std::memcpy(mxGetPr(Y.get()), mxGetPr(X), sizeof(double) * rows * cols);
        benchmark::DoNotOptimize(mxGetPr(Y.get()));
    }
    setBytes<double>(state);
}

void BM_l2unit(benchmark::State& state) {
    const mxArray* X = tallDoubles(1).get();
    for (auto _ : state) {
        host::Result result = benchModule("l2unit").call(1, {X});
        benchmark::DoNotOptimize(result.outputs[0].get());
    }
    setBytes<double>(state);
}

void BM_l2unit_typed_single(benchmark::State& state) {
    const mxArray* X = tallSingles(1).get();
    for (auto _ : state) {
        host::Result result = benchModule("l2unit_typed").call(1, {X});
        benchmark::DoNotOptimize(result.outputs[0].get());
    }
    setBytes<float>(state);
}

void BM_dotscale(benchmark::State& state) {
    const mxArray* A = tallDoubles(1).get();
    const mxArray* B = tallDoubles(2).get();
    const mxArray* C = tallDoubles(3).get();
    for (auto _ : state) {
        host::Result result = benchModule("dotscale").call(1, {A, B, C});
        benchmark::DoNotOptimize(result.outputs[0].get());
    }
    setBytes<double>(state);
}

void BM_dotscale_typed_single(benchmark::State& state) {
    const mxArray* A = tallSingles(1).get();
    const mxArray* B = tallSingles(2).get();
    const mxArray* C = tallSingles(3).get();
    for (auto _ : state) {
        host::Result result = benchModule("dotscale_typed").call(1, {A, B, C});
        benchmark::DoNotOptimize(result.outputs[0].get());
    }
    setBytes<float>(state);
}

template <class T>
std::vector<T>& touchedOutput() {
    static std::vector<T> output(std::size_t(rows) * cols, T(1));
    return output;
}

void BM_kernel_copy(benchmark::State& state) {
    const double* X = mxGetPr(tallDoubles(1).get());
    double* Y = touchedOutput<double>().data();
    for (auto _ : state) {
        std::memcpy(Y, X, sizeof(double) * rows * cols);
        benchmark::ClobberMemory();
    }
    setBytes<double>(state);
}

void BM_kernel_l2unit(benchmark::State& state) {
    const double* X = mxGetPr(tallDoubles(1).get());
    double* Y = touchedOutput<double>().data();
    for (auto _ : state) {
        rowwise::normaliseRows(X, Y, rows, cols);
        benchmark::ClobberMemory();
    }
    setBytes<double>(state);
}

void BM_kernel_l2unit_row_stride(benchmark::State& state) {
    const double* X = mxGetPr(tallDoubles(1).get());
    double* Y = touchedOutput<double>().data();
    for (auto _ : state) {
        for (int i = 0; i < rows; ++i) {
            double sum = 0;
            for (int j = 0; j < cols; ++j) sum = sum + X[i + j * rows] * X[i + j * rows];
            const double reciprocal = 1.0 / std::sqrt(sum);
            for (int j = 0; j < cols; ++j) Y[i + j * rows] = X[i + j * rows] * reciprocal;
        }
        benchmark::ClobberMemory();
    }
    setBytes<double>(state);
}

void BM_kernel_dotscale(benchmark::State& state) {
    const double* A = mxGetPr(tallDoubles(1).get());
    const double* B = mxGetPr(tallDoubles(2).get());
    const double* C = mxGetPr(tallDoubles(3).get());
    double* D = touchedOutput<double>().data();
    for (auto _ : state) {
        rowwise::scaleRowsByDots(A, B, C, D, rows, cols);
        benchmark::ClobberMemory();
    }
    setBytes<double>(state);
}

void BM_kernel_dotscale_row_stride(benchmark::State& state) {
    const double* A = mxGetPr(tallDoubles(1).get());
    const double* B = mxGetPr(tallDoubles(2).get());
    const double* C = mxGetPr(tallDoubles(3).get());
    double* D = touchedOutput<double>().data();
    for (auto _ : state) {
        for (int i = 0; i < rows; ++i) {
            double dot = 0;
            for (int k = 0; k < cols; ++k) dot = dot + A[i + k * rows] * B[i + k * rows];
            for (int j = 0; j < cols; ++j) D[i + j * rows] = C[i + j * rows] * dot;
        }
        benchmark::ClobberMemory();
    }
    setBytes<double>(state);
}

}  // namespace

BENCHMARK(BM_copy)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_l2unit)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_l2unit_typed_single)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_dotscale)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_dotscale_typed_single)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_kernel_copy)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_kernel_l2unit)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_kernel_l2unit_row_stride)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_kernel_dotscale)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_kernel_dotscale_row_stride)->Unit(benchmark::kMillisecond);
