// What pixelAffinity and pixelGraph read from the host alike: the image (its class,
// its layout, its size limits), the radius, the features, and the CoreWork that hands
// the core the host's allocator and interrupt poll.
#pragma once

#include "affinityCore.h"
#include "callMemory.h"
#include "coreWork.h"
#include "hostWork.h"
#include "inputs.h"
#include "mexhost.h"
#include "threads.h"  // and settings.h beside it (a settings.h of Octave's may come first on the path)

#include <algorithm>
#include <climits>
#include <cstdint>
#include <sstream>
#include <string>

namespace pixelEntry {

// How the image's data block is read: three colour planes of L grid rows by M grid
// columns, one after another, each stored column by column. An H x W x 3 array is read
// in its own layout: L = H, M = W, so grid rows and columns are the image's rows and
// columns. Any other shape, M x N (N counting every dimension after the first), keeps
// the plane layout L = floor(N / 3) by M, which for a square image is the same thing.
struct Planes {
    std::uint64_t L, M;
    bool ownLayout;  // an H x W x 3 array
};

inline Planes planesOf(const mxArray* image) {
    if (mxGetNumberOfDimensions(image) == 3) {
        const auto* dims = mxGetDimensions(image);
        if (dims[2] == 3)
            return {static_cast<std::uint64_t>(dims[0]), static_cast<std::uint64_t>(dims[1]), true};
    }
    return {mxGetN(image) / 3, mxGetM(image), false};
}

// Real dense arrays of a numeric class; logical, char and the rest are refused.
inline void requireImageClass(const mxArray* const prhs[]) {
    switch (mxGetClassID(prhs[0])) {
        case mxDOUBLE_CLASS:
        case mxSINGLE_CLASS:
        case mxINT8_CLASS:
        case mxUINT8_CLASS:
        case mxINT16_CLASS:
        case mxUINT16_CLASS:
        case mxINT32_CLASS:
        case mxUINT32_CLASS:
        case mxINT64_CLASS:
        case mxUINT64_CLASS:
            if (inputs::isRealDense(prhs[0])) return;
            break;
        default:
            break;
    }
    inputs::reject(inputs::reason::classId,
                   "image should be a real dense numeric array: double, single or an integer class.\n");
}

// Why an image cannot be taken: its rows, its colour planes' columns or their elements
// pass what 32-bit positions address.
inline std::string imageTooLargeMessage(const mxArray* image, const Planes& planes) {
    std::ostringstream text;
    if (planes.ownLayout) {
        if (planes.L > INT_MAX) return inputs::tooManyMessage(0, planes.L, "rows", INT_MAX);
        if (planes.M > INT_MAX) return inputs::tooManyMessage(0, planes.M, "columns", INT_MAX);
        text << "image's three colour planes of " << planes.L << " rows and " << planes.M << " columns hold "
             << 3 * planes.L * planes.M << " elements; at most " << INT_MAX << " are supported." << std::endl;
        return text.str();
    }
    const std::uint64_t M = planes.M, L = planes.L;
    if (M > INT_MAX) return inputs::tooManyMessage(0, M, "rows", INT_MAX);
    if (L > INT_MAX)
        text << "image has " << static_cast<std::uint64_t>(mxGetN(image))
             << " columns, three colour planes of " << L << "; at most " << INT_MAX
             << " columns per plane are supported." << std::endl;
    else
        text << "image's three colour planes of " << M << " rows and " << L << " columns hold " << 3 * L * M
             << " elements; at most " << INT_MAX << " are supported." << std::endl;
    return text.str();
}

// The image's grid, checked: L grid rows by M grid columns, 3*L*M below 2^31.
struct Image {
    int L = 0, M = 0;
};

inline Image readImage(const mxArray* const prhs[]) {
    requireImageClass(prhs);
    const Planes planes = planesOf(prhs[0]);
    const std::uint64_t L = planes.L, M = planes.M;
    // Each factor is below 2^31 before the product is formed, so it cannot wrap.
    if (M > INT_MAX || L > INT_MAX || 3 * L * M > INT_MAX)
        inputs::reject(inputs::reason::size, imageTooLargeMessage(prhs[0], planes));
    return {static_cast<int>(L), static_cast<int>(M)};
}

// Calls visit with the array's data as a pointer to the element type of its numeric
// class (double for any other class) and returns what it returns.
template <typename Visit>
decltype(auto) withElements(const mxArray* array, Visit&& visit) {
    const void* data = mxGetData(array);
    switch (mxGetClassID(array)) {
        case mxSINGLE_CLASS:
            return visit(static_cast<const float*>(data));
        case mxINT8_CLASS:
            return visit(static_cast<const std::int8_t*>(data));
        case mxUINT8_CLASS:
            return visit(static_cast<const std::uint8_t*>(data));
        case mxINT16_CLASS:
            return visit(static_cast<const std::int16_t*>(data));
        case mxUINT16_CLASS:
            return visit(static_cast<const std::uint16_t*>(data));
        case mxINT32_CLASS:
            return visit(static_cast<const std::int32_t*>(data));
        case mxUINT32_CLASS:
            return visit(static_cast<const std::uint32_t*>(data));
        case mxINT64_CLASS:
            return visit(static_cast<const std::int64_t*>(data));
        case mxUINT64_CLASS:
            return visit(static_cast<const std::uint64_t*>(data));
        default:
            return visit(static_cast<const double*>(data));
    }
}

// The features of the image's pixels, read in the element type of its class.
inline void fillFeatures(double* features, const mxArray* image, int L, int M, const CoreWork& work) {
    withElements(image, [&](const auto* pixels) { affinity::fillFeatures(features, pixels, L, M, work); });
}

// Bytes of the features of L*M pixels.
inline std::uint64_t featureBytes(const Image& image) {
    return callMemory::arrayBytes(static_cast<std::uint64_t>(image.L) * image.M, affinity::featureLength,
                                  sizeof(double));
}

// Refuses a graph whose count of stored values passed `limit`, the most that the
// `room` bytes available could hold; the count stopped there, so only that bound is known.
inline void rejectOverLimit(std::int64_t limit, std::uint64_t room) {
    char have[32];
    callMemory::writeSize(have, sizeof have, room);
    std::ostringstream text;
    text << "the graph has more than " << limit << " stored values, which need more than the " << have
         << " that are available." << std::endl;
    inputs::reject(inputs::reason::memory, text.str());
}

// The counting pass's choice, for tests: MEXTOOLBOX_TEST_COUNTING=pairs decides every
// pair by its distance, even where the window sizes alone give the count.
inline affinity::Options options() {
    affinity::Options chosen;
    chosen.countEachPair = settings::isSetTo("MEXTOOLBOX_TEST_COUNTING", "pairs");
    return chosen;
}

}  // namespace pixelEntry
