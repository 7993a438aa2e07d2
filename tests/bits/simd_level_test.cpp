// Under wine: the Windows programs see the vector paths of the processor they run on,
// so the digest runs with MEXTOOLBOX_SIMD plain, avx2 and avx512 really take each path.
// The build reads the processor's paths from Linux (PROCESSOR_SIMD_LEVEL); a system
// that hid AVX state from Windows programs would leave the modules on the plain path,
// where the digests still match.
#include "moduleTest.h"
#include "simd.h"

namespace {

simd::Level named(const std::string& name) {
    return name == "avx512" ? simd::Level::avx512 : name == "avx2" ? simd::Level::avx2 : simd::Level::plain;
}

TEST(SimdLevel, WindowsProgramsSeeTheProcessorsPaths) {
    EXPECT_EQ(named(PROCESSOR_SIMD_LEVEL), simd::processorLevel())
        << "the processor offers " PROCESSOR_SIMD_LEVEL;
}

TEST(SimdLevel, EachPathCanBeChosen) {
    for (const char* level : {"plain", "avx2", "avx512"}) {
        SimdPath path(level);
        const simd::Level expected = std::min(named(level), named(PROCESSOR_SIMD_LEVEL));
        EXPECT_EQ(expected, simd::level()) << level;
    }
}

}  // namespace
