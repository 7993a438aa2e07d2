// The chi-square modules on sparse input, and on the same values as full matrices.
//
// Histograms of d = 10000 bins, n = 2000 samples, each bin non-zero with the given
// probability (in thousandths), the rest exactly zero. Each case runs the module on
//   form 0: the sparse matrix (the module picks its path by the density it sees),
//   form 1: full() of it (the same choice: zeros are skipped when they are many),
//   form 2: full() of it on the path that reads every feature (MEXTOOLBOX_CHISQ=dense),
//           the only path there was before sparse input and zero skipping.
// All three give the same bits. Thousandths 1000 is a full matrix without zeros.
#include "moduleBench.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <random>
#include <vector>

namespace {

struct SparseValues {
    std::vector<double> full;  // column-major, or empty when not kept
    std::vector<std::size_t> starts, rows;
    std::vector<double> values;
};

// Bins non-zero with probability thousandths / 1000, values uniform in (0, 1].
SparseValues histograms(int d, int n, int thousandths, unsigned seed, bool keepFull) {
    std::mt19937_64 generator(seed);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    SparseValues X;
    if (keepFull) X.full.assign(static_cast<std::size_t>(d) * n, 0.0);
    X.starts.push_back(0);
    const double density = thousandths / 1000.0;
    std::geometric_distribution<int> gap(density < 1.0 ? density : 0.5);
    for (int j = 0; j < n; ++j) {
        for (int f = density < 1.0 ? gap(generator) : 0; f < d; f += density < 1.0 ? 1 + gap(generator) : 1) {
            const double value = 1.0 - unit(generator);
            X.rows.push_back(static_cast<std::size_t>(f));
            X.values.push_back(value);
            if (keepFull) X.full[f + static_cast<std::size_t>(j) * d] = value;
        }
        X.starts.push_back(X.rows.size());
    }
    return X;
}

host::Array sparseArray(const SparseValues& X, int d, int n) {
    return host::sparseColumns(d, n, X.starts, X.rows, X.values);
}

class ForcedPath {
public:
    explicit ForcedPath(bool dense) {
        if (dense) setenv("MEXTOOLBOX_CHISQ", "dense", 1);
    }
    ~ForcedPath() { unsetenv("MEXTOOLBOX_CHISQ"); }
};

constexpr int benchD = 10000, benchN = 2000;

// hist_kernel(X, gamma): args thousandths, form.
void BM_hist_kernel_sparse(benchmark::State& state) {
    const int thousandths = static_cast<int>(state.range(0));
    const int form = static_cast<int>(state.range(1));
    const SparseValues values = histograms(benchD, benchN, thousandths, 7, form != 0);
    host::Array X =
        form == 0 ? sparseArray(values, benchD, benchN) : host::doubles(benchD, benchN, values.full);
    host::Array gamma = host::scalar(0.5);
    const ForcedPath path(form == 2);
    for (auto _ : state) {
        host::Result result = benchModule("hist_kernel").call(1, {X.get(), gamma.get()});
        benchmark::DoNotOptimize(result.outputs[0].get());
    }
    state.counters["stored"] = static_cast<double>(values.values.size());
}
BENCHMARK(BM_hist_kernel_sparse)
    ->ArgsProduct({{2, 10, 50, 200, 500}, {0, 1, 2}})
    ->Args({1000, 1})
    ->Args({1000, 2})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

// lrk_hist(X, 1, 0, 300) at n = 20000, d = 10000, 1%: form 0 sparse, form 1 full().
void BM_lrk_hist_sparse(benchmark::State& state) {
    const int form = static_cast<int>(state.range(0));
    const int n = 20000;
    const SparseValues values = histograms(benchD, n, 10, 8, form != 0);
    host::Array X = form == 0 ? sparseArray(values, benchD, n) : host::doubles(benchD, n, values.full);
    host::Array gamma = host::scalar(1.0), eta = host::scalar(0.0), rank = host::scalar(300);
    double steps = 0.0, scratch = 0.0;
    for (auto _ : state) {
        host::Result result = benchModule("lrk_hist").call(3, {X.get(), gamma.get(), eta.get(), rank.get()});
        steps = host::values(result.outputs[2].get())[0];
        scratch = static_cast<double>(result.peakScratchBytes);
    }
    state.counters["rank"] = steps;
    state.counters["scratch_MB"] = scratch / 1e6;
}
BENCHMARK(BM_lrk_hist_sparse)->Arg(0)->Arg(1)->Iterations(1)->Unit(benchmark::kMillisecond);

// The memory of a large call: X 10000 x 200000 at 0.5% (about 10 million values), as
// sparse; form 0: hist_kernel(X, gamma, Y), Y its first 1000 columns (a 1.6 GB result);
// form 1: lrk_hist(X, gamma, 0, 300). Reports the most scratch the call held at once
// against the bytes X keeps for its values and row indices.
void BM_sparse_memory(benchmark::State& state) {
    const int form = static_cast<int>(state.range(0));
    const int n = 200000, m = 1000;
    const SparseValues values = histograms(benchD, n, 5, 9, false);
    host::Array X = sparseArray(values, benchD, n);
    SparseValues first = values;
    first.starts.resize(m + 1);
    first.rows.resize(first.starts[m]);
    first.values.resize(first.starts[m]);
    host::Array Y = sparseArray(first, benchD, m);
    host::Array gamma = host::scalar(1.0), eta = host::scalar(0.0), rank = host::scalar(300);
    double scratch = 0.0, output = 0.0;
    for (auto _ : state) {
        host::Result result =
            form == 0 ? benchModule("hist_kernel").call(1, {X.get(), gamma.get(), Y.get()})
                      : benchModule("lrk_hist").call(1, {X.get(), gamma.get(), eta.get(), rank.get()});
        scratch = static_cast<double>(result.peakScratchBytes);
        output = static_cast<double>(host::storedBytes(result.outputs[0].get()));
    }
    const double stored = static_cast<double>(values.values.size()) * (sizeof(double) + sizeof(mwIndex));
    state.counters["X_MB"] = stored / 1e6;
    state.counters["output_MB"] = output / 1e6;
    state.counters["scratch_MB"] = scratch / 1e6;
    state.counters["scratch_per_X"] = scratch / stored;
}
BENCHMARK(BM_sparse_memory)->Arg(0)->Arg(1)->Iterations(1)->Repetitions(1)->Unit(benchmark::kMillisecond);

// Sparse input of many rows that stores few values: 200 columns of 100 values each at
// rows drawn uniformly from d = 10^range(0) (a column's repeats merged), and Y another
// 50 such columns. range(1): 0 hist_kernel(X, 1), 1 hist_kernel(X, 1, Y), 2
// hist_distance(X), 3 hist_distance(X, Y), 4 hist_gamma(X). Time and scratch should
// not depend on d.
void BM_many_rows(benchmark::State& state) {
    const int d = static_cast<int>(std::pow(10.0, static_cast<double>(state.range(0))));
    const int form = static_cast<int>(state.range(1));
    const auto columns = [d](int n, unsigned seed) {
        std::mt19937_64 generator(seed);
        std::uniform_int_distribution<int> row(0, d - 1);
        std::uniform_real_distribution<double> unit(0.0, 1.0);
        SparseValues X;
        X.starts.push_back(0);
        for (int j = 0; j < n; ++j) {
            std::vector<int> rows(100);
            for (int& r : rows) r = row(generator);
            std::sort(rows.begin(), rows.end());
            rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
            for (int r : rows) {
                X.rows.push_back(static_cast<std::size_t>(r));
                X.values.push_back(1.0 - unit(generator));
            }
            X.starts.push_back(X.rows.size());
        }
        return X;
    };
    host::Array X = sparseArray(columns(200, 11), d, 200), Y = sparseArray(columns(50, 12), d, 50);
    host::Array one = host::scalar(1.0);
    const char* const modules[] = {"hist_kernel", "hist_kernel", "hist_distance", "hist_distance",
                                   "hist_gamma"};
    const std::vector<const mxArray*> inputs[] = {
        {X.get(), one.get()}, {X.get(), one.get(), Y.get()}, {X.get()}, {X.get(), Y.get()}, {X.get()}};
    double scratch = 0.0;
    for (auto _ : state) {
        host::Result result = benchModule(modules[form]).call(1, inputs[form]);
        scratch = static_cast<double>(result.peakScratchBytes);
    }
    state.counters["scratch_MB"] = scratch / 1e6;
}
BENCHMARK(BM_many_rows)
    ->ArgsProduct({{4, 8}, {0, 1, 2, 3, 4}})
    ->Repetitions(5)
    ->ReportAggregatesOnly(true)
    ->Unit(benchmark::kMillisecond);

}  // namespace
