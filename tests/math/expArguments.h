// Arguments for comparing exp functions bit for bit: random draws from the ranges the
// modules meet, and the edges of every branch of the algorithm.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <vector>

#include "exponential.h"
#include "random.h"

namespace expArguments {

using mexmath::expDetail::bitsOf;
using mexmath::expDetail::fromBits;

constexpr int rangeCount = 6;
inline const char* rangeName(int range) {
    static const char* const names[rangeCount] = {"any bits, sign set: (-inf, 0] and NaNs",
                                                  "-s, s in [0, 745.2] (pixel weights)",
                                                  "[-40, 0] (kernel values)",
                                                  "any bits",
                                                  "[-746, -708] (subnormal results)",
                                                  "[700, 710] (overflow)"};
    return names[range];
}

// One draw from the given range.
inline double draw(SplitMix64& random, int range) {
    switch (range) {
        case 0:
            return fromBits(random.next() | (std::uint64_t{1} << 63));
        case 1:
            return -(745.2 * random.uniform());
        case 2:
            return -(40.0 * random.uniform());
        case 3:
            return fromBits(random.next());
        case 4:
            return -708.0 - 38.0 * random.uniform();
        default:
            return 700.0 + 10.0 * random.uniform();
    }
}

// The special values and the boundaries of the branches, each with its 16 nearest
// neighbours on either side.
inline std::vector<double> edges() {
    const double inf = std::numeric_limits<double>::infinity();
    const double centres[] = {0.0,
                              0x1p-54,
                              0x1p-1074,
                              0x1p-1022,
                              512.0,
                              1024.0,
                              709.782712893384,       // largest finite result
                              709.0895657128241,      // 2^1023
                              -708.3964185322641,     // smallest normal result
                              -744.4400719213812,     // half the smallest subnormal
                              -745.1332191019411,     // the smallest subnormal
                              -745.1332191019412,     // rounds to 0
                              0x1.62e42fefa39efp-8,   // ln2/128
                              std::log(2.0) / 256.0,  // reduction boundary
                              1.0,
                              0.5,
                              20.0,
                              40.0,
                              745.2,
                              std::numeric_limits<double>::max()};
    std::vector<double> out;
    for (double centre : centres) {
        for (double sign : {1.0, -1.0}) {
            const double c = sign * centre;
            out.push_back(c);
            double up = c, down = c;
            for (int i = 0; i < 16; ++i) {
                up = std::nextafter(up, inf);
                down = std::nextafter(down, -inf);
                out.push_back(up);
                out.push_back(down);
            }
        }
    }
    for (double special :
         {inf, -inf, std::numeric_limits<double>::quiet_NaN(), -std::numeric_limits<double>::quiet_NaN(),
          fromBits(0x7ff0000000000001), fromBits(0xfff8000000000123)})
        out.push_back(special);
    return out;
}

}  // namespace expArguments
