// The size of one element of each numeric and logical class, shared by the native
// Octave adapter and the stand-in host, which both lay out such arrays themselves.
//
// Include it after the class codes are declared: the stand-in host takes them from
// mexhost.h, the native adapter from Octave's headers, which declare the same names
// and clash with mexhost.h.
#pragma once

#include <cstddef>

namespace elementBytes {

// Bytes per element of a numeric or logical class; 0 for every other class.
inline std::size_t ofNumericClass(mxClassID classid) {
    switch (classid) {
        case mxDOUBLE_CLASS:
        case mxINT64_CLASS:
        case mxUINT64_CLASS:
            return 8;
        case mxSINGLE_CLASS:
        case mxINT32_CLASS:
        case mxUINT32_CLASS:
            return 4;
        case mxINT16_CLASS:
        case mxUINT16_CLASS:
            return 2;
        case mxINT8_CLASS:
        case mxUINT8_CLASS:
        case mxLOGICAL_CLASS:
            return 1;
        default:
            return 0;
    }
}

}  // namespace elementBytes
