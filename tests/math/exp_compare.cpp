// The C library's exp beside mexmath::exp on this platform: on how many arguments
// their bits differ, and their speed, in the kernels' range [-40, 0] and the pixel
// weights' [-745.2, 0]. Also how often the C library's std::fma differs from the FMA
// instruction (why no exp variant calls it). Built in every build, run by hand:
//   exp_compare              (under wine: cmake/wine-run.sh wine PREFIX exp_compare.exe)
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

#include "exponential.h"
#include "random.h"

namespace {

using Function = double (*)(double);

// Nanoseconds per call over the arguments.
double timePerCall(Function f, const std::vector<double>& x, std::vector<double>& y) {
    const auto start = std::chrono::steady_clock::now();
    for (std::size_t i = 0; i < x.size(); ++i) y[i] = f(x[i]);
    const std::chrono::duration<double, std::nano> spent = std::chrono::steady_clock::now() - start;
    return spent.count() / static_cast<double>(x.size());
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

#if MEX_EXP_X86
__attribute__((target("fma"))) double fusedInstruction(double a, double b, double c) {
    return __builtin_fma(a, b, c);
}
#endif

}  // namespace

int main() {
    const Function library = static_cast<Function>(std::exp);
    const Function ours = mexmath::exp;
    const int count = 1 << 22, rounds = 15;
    SplitMix64 random(3);
    for (double width : {40.0, 745.2}) {
        std::vector<double> x(count), y(count);
        for (double& v : x) v = -(width * random.uniform());
        long differ = 0;
        for (double v : x)
            differ += mexmath::expDetail::bitsOf(library(v)) != mexmath::expDetail::bitsOf(ours(v));
        std::vector<double> libraryTimes, ourTimes;
        for (int round = 0; round < rounds; ++round) {
            libraryTimes.push_back(timePerCall(library, x, y));
            ourTimes.push_back(timePerCall(ours, x, y));
        }
        std::printf(
            "[-%g, 0]: bits differ on %ld of %d arguments; ns per call (median of %d alternating rounds): "
            "C library %.2f, mexmath::exp %.2f\n",
            width, differ, count, rounds, median(libraryTimes), median(ourTimes));
    }
#if MEX_EXP_X86
    if (mexmath::expVariant() == mexmath::ExpVariant::fused) {
        long wrong = 0;
        for (int i = 0; i < 1000000; ++i) {
            const double a = 2 * random.uniform() - 1, b = 2 * random.uniform() - 1,
                         c = 1e-3 * (2 * random.uniform() - 1);
            volatile double fromLibrary = std::fma(a, b, c);
            wrong += fromLibrary != fusedInstruction(a, b, c);
        }
        std::printf("std::fma differs from the FMA instruction on %ld of 1000000 random triples\n", wrong);
    }
#endif
    return 0;
}
