#include "moduleBench.h"

#include <benchmark/benchmark.h>

#include <sys/resource.h>

#include <cmath>
#include <string>

namespace {

double peakResidentMegabytes() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_maxrss) / 1024.0;  // ru_maxrss is in KiB on Linux
}

}  // namespace

// A side x side colour image (side x side x 3, values 0..255).
host::Array colourImage(std::size_t side) {
    std::vector<double> pixels = uniformValues(side * side * 3, 7);
    for (double& v : pixels) v *= 255.0;
    return host::doubles(side, side * 3, pixels);
}

// The image and a window radius. peakMB is the process's resident high-water mark
// after the runs; the cases run in increasing order of output size, so each figure is
// that case's own peak.
void runAffinity(benchmark::State& state) {
    const std::size_t side = static_cast<std::size_t>(state.range(0));
    host::Array image = colourImage(side);
    host::Array r = host::scalar(static_cast<double>(state.range(1)));
    std::size_t triplets = 0;
    for (auto _ : state) {
        host::Result result = benchModule("pixelAffinity").call(3, {image.get(), r.get()});
        triplets = mxGetM(result.outputs[0].get());
        benchmark::DoNotOptimize(result.outputs[2].get());
    }
    state.counters["triplets"] = static_cast<double>(triplets);
    state.counters["outputMB"] = static_cast<double>(triplets) * 24.0 / (1024.0 * 1024.0);
    state.counters["peakMB"] = peakResidentMegabytes();
    state.counters["triplets/s"] =
        benchmark::Counter(static_cast<double>(triplets), benchmark::Counter::kIsIterationInvariantRate);
}

static void BM_pixelAffinity(benchmark::State& state) { runAffinity(state); }
BENCHMARK(BM_pixelAffinity)
    ->Args({256, 3})
    ->Args({512, 1})
    ->Args({512, 3})
    ->Args({512, 5})
    ->Unit(benchmark::kMillisecond);

// MEXTOOLBOX_THREADS while it lives.
class ThreadCount {
public:
    explicit ThreadCount(long count) { setenv("MEXTOOLBOX_THREADS", std::to_string(count).c_str(), 1); }
    ~ThreadCount() { unsetenv("MEXTOOLBOX_THREADS"); }
    ThreadCount(const ThreadCount&) = delete;
    ThreadCount& operator=(const ThreadCount&) = delete;
};

// Image side, radius, threads.
static void BM_pixelAffinity_threads(benchmark::State& state) {
    const ThreadCount threads(state.range(2));
    runAffinity(state);
}
BENCHMARK(BM_pixelAffinity_threads)
    ->Args({512, 3, 1})
    ->Args({512, 3, 2})
    ->Args({512, 3, 4})
    ->Args({512, 3, 8})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// pixelGraph beside it: W alone (range 2 = 0) or N and d (1), on range 3 threads.
static void BM_pixelGraph(benchmark::State& state) {
    const std::size_t side = static_cast<std::size_t>(state.range(0));
    host::Array image = colourImage(side);
    host::Array r = host::scalar(static_cast<double>(state.range(1)));
    host::Array form = host::create(mxCHAR_CLASS, {1, 10});
    const char* word = "normalized";
    for (int k = 0; k < 10; ++k) static_cast<std::uint16_t*>(mxGetData(form.get()))[k] = word[k];
    const bool normalized = state.range(2) != 0;
    const ThreadCount threads(state.range(3));
    std::size_t stored = 0;
    for (auto _ : state) {
        host::Result result = normalized
                                  ? benchModule("pixelGraph").call(2, {image.get(), r.get(), form.get()})
                                  : benchModule("pixelGraph").call(1, {image.get(), r.get()});
        stored = mxGetJc_730(result.outputs[0].get())[side * side];
        benchmark::DoNotOptimize(result.outputs[0].get());
    }
    state.counters["stored"] = static_cast<double>(stored);
    state.counters["stored/s"] =
        benchmark::Counter(static_cast<double>(stored), benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_pixelGraph)
    ->Args({256, 3, 0, 1})
    ->Args({256, 3, 1, 1})
    ->Args({512, 3, 0, 1})
    ->Args({512, 3, 1, 1})
    ->Args({512, 3, 0, 8})
    ->Args({512, 3, 1, 8})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// The same call with huge-page advice off in the host and the module.
static void BM_pixelAffinity_small_pages(benchmark::State& state) {
    const SmallPagesOnly pages;
    runAffinity(state);
}
BENCHMARK(BM_pixelAffinity_small_pages)->Args({512, 3})->Unit(benchmark::kMillisecond);

// What no way of building the same graph goes below: the three K x 1 outputs created
// by the host and written once, and one C library exp for each of the K / 2 pairs
// (both orders of a pair share a weight). K is the module's count for the same image.
static void BM_pixelAffinity_floor(benchmark::State& state) {
    const std::size_t side = static_cast<std::size_t>(state.range(0));
    host::Array image = colourImage(side);
    host::Array r = host::scalar(static_cast<double>(state.range(1)));
    const int K = static_cast<int>(
        mxGetM(benchModule("pixelAffinity").call(1, {image.get(), r.get()}).outputs[0].get()));
    const std::vector<double> distances = uniformValues(4096, 3);
    for (auto _ : state) {
        host::Array outputs[3];
        for (auto& output : outputs) output.reset(mxCreateDoubleMatrix_700(K, 1, mxREAL));
        double* first = mxGetPr(outputs[0].get());
        double* second = mxGetPr(outputs[1].get());
        double* weight = mxGetPr(outputs[2].get());
        for (int k = 0; k < K; ++k) {
            first[k] = k;
            second[k] = k;
            weight[k] = k % 2 ? weight[k - 1] : std::exp(-distances[k % 4096]);
        }
        benchmark::DoNotOptimize(weight);
    }
    state.counters["triplets"] = K;
}
BENCHMARK(BM_pixelAffinity_floor)->Args({512, 3})->Unit(benchmark::kMillisecond);
