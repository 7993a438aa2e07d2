#include "moduleBench.h"

#include <benchmark/benchmark.h>

#include <sys/resource.h>

namespace {

double peakResidentMegabytes() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_maxrss) / 1024.0;  // ru_maxrss is in KiB on Linux
}

}  // namespace

// A side x side colour image (side x side x 3, values 0..255) and a window radius.
// peakMB is the process's resident high-water mark after the runs; the cases run in
// increasing order of output size, so each figure is that case's own peak.
static void BM_pixelAffinity(benchmark::State& state) {
    const std::size_t side = static_cast<std::size_t>(state.range(0));
    const double radius = static_cast<double>(state.range(1));
    std::vector<double> pixels = uniformValues(side * side * 3, 7);
    for (double& v : pixels) v *= 255.0;
    host::Array image = host::doubles(side, side * 3, pixels);
    host::Array r = host::scalar(radius);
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
BENCHMARK(BM_pixelAffinity)
    ->Args({256, 3})
    ->Args({512, 1})
    ->Args({512, 3})
    ->Args({512, 5})
    ->Unit(benchmark::kMillisecond);
