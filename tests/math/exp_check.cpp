// Compares mexmath's exp with the C library's bit for bit, on many arguments: the
// edges, then COUNT random draws spread over the ranges of expArguments.h, on THREADS
// threads. VARIANT names the variant of ours that the C library's exp is expected to
// match: fused (glibc's choice on a processor with FMA) or plain (glibc with its FMA
// variant turned off, GLIBC_TUNABLES=glibc.cpu.hwcaps=-AVX2,-FMA).
//
//   exp_check VARIANT [COUNT [THREADS [SEED]]]
//
// Prints the mismatches (the first few in full) and, as a check that the intended
// variant of the C library really ran, on how many arguments the two variants differ
// and which of them the C library agreed with there.
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <vector>

#include "expArguments.h"
#include "exponential.h"

namespace {

using expArguments::bitsOf;

struct Tally {
    std::uint64_t checked[expArguments::rangeCount] = {};
    std::uint64_t mismatched[expArguments::rangeCount] = {};
    std::uint64_t variantsDiffer = 0;
    std::uint64_t libraryIsOther = 0;
};

double (*ours)(double) = nullptr;
double (*other)(double) = nullptr;

void report(double x, double expected, double got) {
    std::printf("  mismatch: x = %a (0x%016" PRIx64 "): C library %a, ours %a\n", x, bitsOf(x), expected,
                got);
}

void compare(double x, int range, Tally& tally, bool verbose) {
    const double expected = std::exp(x);
    const double got = ours(x);
    ++tally.checked[range];
    if (bitsOf(expected) != bitsOf(got)) {
        if (verbose || tally.mismatched[range] < 3) report(x, expected, got);
        ++tally.mismatched[range];
    }
    const double alternative = other(x);
    if (bitsOf(alternative) != bitsOf(got)) {
        ++tally.variantsDiffer;
        if (bitsOf(alternative) == bitsOf(expected)) ++tally.libraryIsOther;
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2 || (std::strcmp(argv[1], "fused") != 0 && std::strcmp(argv[1], "plain") != 0)) {
        std::fprintf(stderr, "usage: exp_check fused|plain [COUNT [THREADS [SEED]]]\n");
        return 2;
    }
    const bool fused = std::strcmp(argv[1], "fused") == 0;
    ours = fused ? mexmath::expFused : mexmath::expPlain;
    other = fused ? mexmath::expPlain : mexmath::expFused;
    if (fused && mexmath::expVariant() != mexmath::ExpVariant::fused) {
        std::fprintf(stderr, "this processor has no FMA: the fused variant cannot run\n");
        return 2;
    }
    const std::uint64_t count = argc > 2 ? std::strtoull(argv[2], nullptr, 10) : 1000000000ull;
    const unsigned threads = argc > 3 ? static_cast<unsigned>(std::atoi(argv[3])) : 4;
    const std::uint64_t seed = argc > 4 ? std::strtoull(argv[4], nullptr, 10) : 1;

    Tally edges;
    for (double x : expArguments::edges()) compare(x, 0, edges, true);

    std::vector<Tally> tallies(threads);
    std::vector<std::thread> workers;
    for (unsigned t = 0; t < threads; ++t)
        workers.emplace_back([&, t] {
            SplitMix64 random(seed * 1000003 + t);
            const std::uint64_t mine = count / threads + (t < count % threads ? 1 : 0);
            for (std::uint64_t i = 0; i < mine; ++i) {
                const int range = static_cast<int>(i % expArguments::rangeCount);
                compare(expArguments::draw(random, range), range, tallies[t], false);
            }
        });
    for (std::thread& worker : workers) worker.join();

    Tally total;
    for (const Tally& tally : tallies) {
        for (int r = 0; r < expArguments::rangeCount; ++r) {
            total.checked[r] += tally.checked[r];
            total.mismatched[r] += tally.mismatched[r];
        }
        total.variantsDiffer += tally.variantsDiffer;
        total.libraryIsOther += tally.libraryIsOther;
    }
    std::uint64_t mismatches = edges.mismatched[0];
    std::printf("variant %s, seed %" PRIu64 "\n", argv[1], seed);
    std::printf("%12" PRIu64 " edge arguments, %" PRIu64 " mismatched\n", edges.checked[0],
                edges.mismatched[0]);
    for (int r = 0; r < expArguments::rangeCount; ++r) {
        std::printf("%12" PRIu64 " in %s, %" PRIu64 " mismatched\n", total.checked[r],
                    expArguments::rangeName(r), total.mismatched[r]);
        mismatches += total.mismatched[r];
    }
    std::printf("the two variants differ on %" PRIu64
                " arguments; the C library gave the other variant's bits on %" PRIu64 " of them\n",
                total.variantsDiffer + edges.variantsDiffer, total.libraryIsOther + edges.libraryIsOther);
    std::printf("%s\n", mismatches == 0 ? "all equal" : "MISMATCHES");
    return mismatches == 0 ? 0 : 1;
}
