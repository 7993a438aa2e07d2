// mexmath's exp against the C library's on 64-bit Linux, and against the bits recorded
// there on every other platform (Windows under wine, 32-bit Linux under qemu).
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "expArguments.h"
#include "exponential.h"
#include "exponentialLanes.h"

namespace {

using expArguments::bitsOf;

// The edges, then a million draws over the ranges in turn.
const std::vector<double>& arguments() {
    static const std::vector<double> all = [] {
        std::vector<double> out = expArguments::edges();
        SplitMix64 random(28);
        for (int i = 0; i < 1000000; ++i)
            out.push_back(expArguments::draw(random, i % expArguments::rangeCount));
        return out;
    }();
    return all;
}

// FNV-1a over the bits of f's results on arguments().
std::uint64_t digestOf(double (*f)(double)) {
    std::uint64_t hash = 0xcbf29ce484222325ull;
    for (double x : arguments()) {
        const std::uint64_t bits = bitsOf(f(x));
        for (int byte = 0; byte < 8; ++byte) hash = (hash ^ ((bits >> (8 * byte)) & 0xff)) * 0x100000001b3ull;
    }
    return hash;
}

// Recorded on 64-bit Linux with glibc 2.36, where GivesTheCLibraryBits ties each
// variant to glibc's exp argument by argument.
constexpr std::uint64_t plainDigest = 0x94b3f54da5c26392ull;
constexpr std::uint64_t fusedDigest = 0x155b4d509fa19bcfull;

// The fused variants run only where the processor has their instructions.
TEST(Exponential, VariantsGiveTheBitsRecordedOn64BitLinux) {
    EXPECT_EQ(plainDigest, digestOf(mexmath::expPlain));
    switch (mexmath::expVariant()) {
#if MEX_EXP_X86 || MEX_EXP_MSVC
        case mexmath::ExpVariant::fused:
            EXPECT_EQ(fusedDigest, digestOf(mexmath::expFused));
            break;
#endif
#if MEX_EXP_X86
        case mexmath::ExpVariant::fusedFma4:
            EXPECT_EQ(fusedDigest, digestOf(mexmath::expFusedFma4));
            break;
#endif
        default:
            break;
    }
    const std::uint64_t chosen =
        mexmath::expVariant() == mexmath::ExpVariant::plain ? plainDigest : fusedDigest;
    EXPECT_EQ(chosen, digestOf(mexmath::exp));
}

#if defined(__x86_64__) && defined(__GLIBC__)
// glibc takes its fused variant on a processor with FMA, as mexmath::exp does. ctest
// runs this once more with that variant turned off (GLIBC_TUNABLES) and
// MEXTOOLBOX_EXP_LIBRARY=plain, against the plain variant.
TEST(Exponential, GivesTheCLibraryBits) {
    const char* library = std::getenv("MEXTOOLBOX_EXP_LIBRARY");
    const bool plain = library && std::strcmp(library, "plain") == 0;
    double (*const ours)(double) = plain ? mexmath::expPlain : mexmath::exp;
    double (*const theirs)(double) = static_cast<double (*)(double)>(std::exp);
    int mismatches = 0;
    for (double x : arguments()) {
        const double expected = theirs(x), got = ours(x);
        if (bitsOf(expected) != bitsOf(got) && ++mismatches <= 10)
            ADD_FAILURE() << std::hexfloat << "exp(" << x << "): C library " << expected << ", ours " << got;
    }
    EXPECT_EQ(0, mismatches) << (plain ? "plain" : "chosen") << " variant";
}
#endif

// The vector paths, on every width this processor offers, against the scalar exp
// lane for lane: whole vectors of the arguments (the edges among them, so that lanes
// taking the scalar code sit beside lanes that do not) and the count's remainder.
TEST(Exponential, LanesGiveTheScalarBits) {
    const std::vector<double>& x = arguments();
    const simd::Level widest = mexmath::lanesAvailable();
    for (simd::Level level : {simd::Level::plain, simd::Level::avx2, simd::Level::avx512}) {
        if (static_cast<int>(level) > static_cast<int>(widest)) continue;
        std::vector<double> y(x.size());
        mexmath::expEach(level, x.data(), y.data(), x.size() - 3);
        int mismatches = 0;
        for (std::size_t k = 0; k < x.size() - 3; ++k)
            if (bitsOf(y[k]) != bitsOf(mexmath::exp(x[k])) && ++mismatches <= 10)
                ADD_FAILURE() << std::hexfloat << "level " << static_cast<int>(level) << " exp(" << x[k]
                              << "): " << y[k] << ", scalar " << mexmath::exp(x[k]);
        EXPECT_EQ(0, mismatches) << "level " << static_cast<int>(level);
    }
}

}  // namespace
