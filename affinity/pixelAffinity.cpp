// [first, second, weight] = pixelAffinity(image, radius): the affinity graph of a
// colour image as sparse triplets.
//
// Every pixel is linked with every other pixel of the square window of half-width
// `radius` around it; the link weighs exp(-s), s being the squared distance between
// the two pixels' five-component features (three scaled colours, two scaled grid
// positions). Pixel indices are 0-based positions within one colour plane. An
// H x W x 3 image is read in its own layout; see planesOf for other shapes.
#include "callMemory.h"
#include "hugePages.h"
#include "inputs.h"
#include "mexhost.h"
#include "simd.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>
#include <sstream>
#include <string>

const inputs::Module inputs::thisModule = {"pixelAffinity", 3, {"image", "radius"}};

namespace {

constexpr int featureLength = 5;
constexpr double colourScale = 0.05;
constexpr double positionScale = 0.001;

// The features of all L*M pixels in one block: pixel (i, j) of the grid holds its
// five components at (i*M + j)*5, so the pixels of one grid row are contiguous.
struct FeatureGrid {
    std::unique_ptr<double[]> values;
    int rows = 0;     // L
    int columns = 0;  // M

    const double* at(int i, int j) const {
        return values.get() + (static_cast<std::size_t>(i) * columns + j) * featureLength;
    }
};

// Bytes of the features of L*M pixels.
inline std::uint64_t featureBytes(std::uint64_t L, std::uint64_t M) {
    return callMemory::arrayBytes(L * M, featureLength, sizeof(double));
}

// Reads the image's first 3*L*M values as three planes of L rows by M columns, each
// stored column by column, and builds every pixel's feature vector. Values of any
// class are converted to double (exactly, but for 64-bit integers past 2^53, which
// round to the nearest double as the host's double() does). Returns false, building
// nothing, when the block cannot be allocated.
template <class T>
bool getFeature(FeatureGrid& grid, const T* image, int L, int M, double colour, double position) {
    grid.rows = L;
    grid.columns = M;
    // With 32-bit sizes the block's byte count can pass SIZE_MAX, for which new[]
    // throws instead of returning null.
    const std::uint64_t count = static_cast<std::uint64_t>(L) * static_cast<std::uint64_t>(M) * featureLength;
    if (count > SIZE_MAX / sizeof(double)) return false;
    const std::size_t values = static_cast<std::size_t>(count);
    grid.values.reset(new (std::nothrow) double[values]);
    if (!grid.values) return false;
    hugepages::adviseHugePages(grid.values.get(), values * sizeof(double));
    if (values == 0) return true;  // no pixels: nothing to read, however many grid rows
    for (int i = 0; i < L; ++i) {
        pollInterrupt();
        for (int j = 0; j < M; ++j) {
            double* feature = grid.values.get() + (static_cast<std::size_t>(i) * M + j) * featureLength;
            for (int p = 0; p < 3; ++p)
                feature[p] = colour * static_cast<double>(
                                          image[i + (static_cast<std::size_t>(j) + static_cast<std::size_t>(p) * M) * L]);
            feature[3] = static_cast<double>(i) * position;
            feature[4] = static_cast<double>(j) * position;
        }
    }
    return true;
}

// Sum over the components, in order from 0.0, of the squared differences.
inline double squaredDistance(const double* a, const double* b) {
    double s = 0.0;
    for (int t = 0; t < featureLength; ++t) {
        const double d = a[t] - b[t];
        s = s + d * d;
    }
    return s;
}

// exp(-700) is about 1e-304, far above the smallest positive double, and exp(-800)
// about 4e-348, far below half of it.
constexpr double surelyPositive = 700.0;
constexpr double surelyZero = 800.0;

// Whether exp(-s) > 0, without the exponential where the answer is certain. The
// border zone, and NaN, ask exp itself, so this agrees with the filling pass pair for
// pair.
inline bool weightIsPositive(double s) {
    if (s <= surelyPositive) return true;
    if (s > surelyZero) return false;
    return std::exp(-s) > 0.0;
}

// One end of a clipped window: grid rows (or columns) max(0, c - R) to
// min(c + R, size - 1). In 64 bits, since c + R can pass the 32-bit range.
struct Span {
    int begin, end;  // both included
};

inline Span windowSpan(int centre, int R, int size) {
    const std::int64_t begin = std::max<std::int64_t>(0, std::int64_t(centre) - R);
    const std::int64_t end = std::min<std::int64_t>(std::int64_t(centre) + R, size - 1);
    return {static_cast<int>(begin), static_cast<int>(end)};
}

// Whether no pair of any window can have a weight that underflows, so that every pair
// is kept: every feature is finite, and a bound on the squared distance of any pair
// stays at or below surelyPositive. The bound adds, for each colour component, the
// square of its range over the grid, and for each position component the square of
// the window's reach. Rounding in the module's sum adds a few parts in 2^53 at most,
// far inside the margin between 700 and the true border near 745.13.
bool everyWeightIsPositive(const FeatureGrid& grid, int R) {
    const std::size_t pixels = static_cast<std::size_t>(grid.rows) * grid.columns;
    double low[3], high[3];
    for (int p = 0; p < 3; ++p) low[p] = high[p] = grid.values[p];
    for (std::size_t pixel = 0; pixel < pixels; ++pixel) {
        const double* f = grid.values.get() + pixel * featureLength;
        for (int p = 0; p < 3; ++p) {
            if (!std::isfinite(f[p])) return false;
            low[p] = std::min(low[p], f[p]);
            high[p] = std::max(high[p], f[p]);
        }
    }
    const double rowReach = static_cast<double>(std::min(R, grid.rows - 1)) * positionScale;
    const double columnReach = static_cast<double>(std::min(R, grid.columns - 1)) * positionScale;
    double bound = rowReach * rowReach + columnReach * columnReach;
    for (int p = 0; p < 3; ++p) bound += (high[p] - low[p]) * (high[p] - low[p]);
    return bound <= surelyPositive;
}

// The number of pairs when every pair is kept: each pixel with every other pixel of
// its clipped window.
std::int64_t countAllPairs(int L, int M, int R) {
    std::int64_t rowPairs = 0, columnPairs = 0;
    for (int i = 0; i < L; ++i) {
        const Span rows = windowSpan(i, R, L);
        rowPairs += rows.end - rows.begin + 1;
    }
    for (int j = 0; j < M; ++j) {
        const Span columns = windowSpan(j, R, M);
        columnPairs += columns.end - columns.begin + 1;
    }
    return rowPairs * columnPairs - static_cast<std::int64_t>(L) * M;
}

// Where the filling pass stores triplet k; a null buffer is not stored (its output
// slot was not provided).
struct TripletBuffers {
    double* first = nullptr;
    double* second = nullptr;
    double* weight = nullptr;
};

// Enumerates the pairs of the windows in the fixed order and returns how many have a
// weight greater than 0. First pixels go grid row by grid row, by ascending column
// within a row; their neighbours in the same order. With `store` null this only
// counts, and stops as soon as the count passes `limit`; otherwise it stores each
// kept triplet. The radius is already clamped to [0, max(L, M)].
std::int64_t computeK(const FeatureGrid& grid, int R, const TripletBuffers* store, std::int64_t limit) {
    const int L = grid.rows;
    const int M = grid.columns;
    if (static_cast<std::int64_t>(L) * M == 0) return 0;
    const bool weights = store && store->weight;
    std::int64_t k = 0;
    for (int i = 0; i < L; ++i) {
        pollInterrupt();
        const Span rows = windowSpan(i, R, L);
        for (int j = 0; j < M; ++j) {
            const Span columns = windowSpan(j, R, M);
            const double* f = grid.at(i, j);
            const double firstIndex = static_cast<double>(i + static_cast<std::int64_t>(j) * L);
            for (int i2 = rows.begin; i2 <= rows.end; ++i2) {
                const double* neighbour = grid.at(i2, columns.begin);
                for (int j2 = columns.begin; j2 <= columns.end; ++j2, neighbour += featureLength) {
                    if (i2 == i && j2 == j) continue;
                    const double s = squaredDistance(f, neighbour);
                    double w = 0.0;
                    if (weights) {
                        w = std::exp(-s);
                        if (!(w > 0.0)) continue;
                    } else if (!weightIsPositive(s)) {
                        continue;
                    }
                    if (store) {
                        if (store->first) store->first[k] = firstIndex;
                        if (store->second) store->second[k] = static_cast<double>(i2 + static_cast<std::int64_t>(j2) * L);
                        if (weights) store->weight[k] = w;
                    }
                    ++k;
                }
            }
            if (!store && k > limit) return k;
        }
    }
    return k;
}

// The filling pass when every pair is kept. Positions in the output are then known in
// advance, and the two orders of a pair have the same weight to the bit (the
// differences change sign only, their squares do not), so a pair whose second pixel
// comes first in the enumeration copies the weight stored with that pixel as first
// pixel: half the exponentials. Returns false, storing nothing, when its small tables
// cannot be allocated.
bool fillAllPairs(const FeatureGrid& grid, int R, const TripletBuffers& store) {
    const int L = grid.rows;
    const int M = grid.columns;
    // Per grid row i: its first triplet. Per grid column j: the window columns of the
    // pixels left of it, and its own window's first column and width. Pixel (i, j)
    // then starts at rowStart[i] + rows(i) * columnsBefore[j] - j.
    std::unique_ptr<std::int64_t[]> rowStart(new (std::nothrow) std::int64_t[static_cast<std::size_t>(L) + 1]);
    std::unique_ptr<std::int64_t[]> columnsBefore(new (std::nothrow) std::int64_t[static_cast<std::size_t>(M) + 1]);
    std::unique_ptr<Span[]> columnSpan(new (std::nothrow) Span[static_cast<std::size_t>(M)]);
    if (!rowStart || !columnsBefore || !columnSpan) return false;
    columnsBefore[0] = 0;
    for (int j = 0; j < M; ++j) {
        columnSpan[j] = windowSpan(j, R, M);
        columnsBefore[j + 1] = columnsBefore[j] + (columnSpan[j].end - columnSpan[j].begin + 1);
    }
    rowStart[0] = 0;
    for (int i = 0; i < L; ++i) {
        const Span rows = windowSpan(i, R, L);
        rowStart[i + 1] = rowStart[i] + (rows.end - rows.begin + 1) * columnsBefore[M] - M;
    }

    std::int64_t k = 0;
    for (int i = 0; i < L; ++i) {
        pollInterrupt();
        const Span rows = windowSpan(i, R, L);
        for (int j = 0; j < M; ++j) {
            const Span columns = columnSpan[j];
            const double* f = grid.at(i, j);
            const double firstIndex = static_cast<double>(i + static_cast<std::int64_t>(j) * L);
            for (int i2 = rows.begin; i2 <= rows.end; ++i2) {
                // Where (i2, j2), as first pixel, stored its pair with (i, j) when it
                // comes first: its own entry is skipped, hence the - 1.
                const Span rows2 = windowSpan(i2, R, L);
                const std::int64_t height2 = rows2.end - rows2.begin + 1;
                const std::int64_t mirrorBase = rowStart[i2] + j - 1;
                const int mirroredEnd = i2 < i ? columns.end : i2 == i ? j - 1 : columns.begin - 1;
                const double* neighbour = grid.at(i2, columns.begin);
                for (int j2 = columns.begin; j2 <= columns.end; ++j2, neighbour += featureLength) {
                    if (i2 == i && j2 == j) continue;
                    if (store.weight) {
                        if (j2 <= mirroredEnd) {
                            const Span columns2 = columnSpan[j2];
                            const std::int64_t width2 = columns2.end - columns2.begin + 1;
                            store.weight[k] = store.weight[mirrorBase + height2 * columnsBefore[j2] - j2 +
                                                           (i - rows2.begin) * width2 - columns2.begin];
                        } else {
                            store.weight[k] = std::exp(-squaredDistance(f, neighbour));
                        }
                    }
                    if (store.first) store.first[k] = firstIndex;
                    if (store.second) store.second[k] = static_cast<double>(i2 + static_cast<std::int64_t>(j2) * L);
                    ++k;
                }
            }
        }
    }
    return true;
}

// The number of triplets, and whether every pair is kept. Where no weight can
// underflow the count follows from the window sizes alone; otherwise each pair's
// distance decides. The plain path (MEXTOOLBOX_SIMD=plain) always counts and fills
// pair by pair, so that tests can compare both.
struct TripletCount {
    std::int64_t count = 0;
    bool everyPairKept = false;
};

TripletCount countTriplets(const FeatureGrid& grid, int R) {
    if (static_cast<std::int64_t>(grid.rows) * grid.columns == 0 || R == 0) return {};
    if (simd::level() != simd::Level::plain && everyWeightIsPositive(grid, R))
        return {countAllPairs(grid.rows, grid.columns, R), true};
    return {computeK(grid, R, nullptr, INT_MAX), false};
}

// Counts the triplets, creates the outputs with exactly that many rows in the slots
// the host provides (first indices, second indices, weights, in that order) and fills
// them. Returns false, creating nothing, when the count passes 2^31 - 1; creates
// nothing either when the outputs do not fit in memory, which `room` then says.
bool computePixelAffinity(const FeatureGrid& grid, int R, int slots, mxArray* plhs[], callMemory::Check* room) {
    const TripletCount triplets = countTriplets(grid, R);
    if (triplets.count > INT_MAX) return false;
    const int K = static_cast<int>(triplets.count);
    // The outputs, beside the features and, when every pair is kept, the small tables.
    const int outputs = std::min(slots, 3);
    const std::uint64_t tables = triplets.everyPairKept
                                     ? (static_cast<std::uint64_t>(grid.rows) + 1) * sizeof(std::int64_t) +
                                           static_cast<std::uint64_t>(grid.columns) * (sizeof(std::int64_t) + sizeof(Span))
                                     : 0;
    *room = callMemory::check(callMemory::arrayBytes(K, outputs, sizeof(double)),
                              callMemory::plus(featureBytes(grid.rows, grid.columns), tables));
    if (!room->fits) return true;

    TripletBuffers buffers;
    double** blocks[3] = {&buffers.first, &buffers.second, &buffers.weight};
    for (int slot = 0; slot < 3 && slot < slots; ++slot) {
        plhs[slot] = mxCreateUninitNumericMatrix(K, 1, mxDOUBLE_CLASS, mxREAL);
        *blocks[slot] = mxGetPr(plhs[slot]);
        hugepages::adviseHugePages(*blocks[slot], static_cast<std::size_t>(K) * sizeof(double));
    }
    if (K > 0 && !(triplets.everyPairKept && fillAllPairs(grid, R, buffers))) computeK(grid, R, &buffers, K);
    return true;
}

// How the image's data block is read: three colour planes of L grid rows by M grid
// columns, one after another, each stored column by column. An H x W x 3 array is read
// in its own layout: L = H, M = W, so grid rows and columns are the image's rows and
// columns. Any other shape, M x N (N counting every dimension after the first), keeps
// the plane layout L = floor(N / 3) by M, which for a square image is the same thing.
struct Planes {
    std::uint64_t L, M;
    bool ownLayout;  // an H x W x 3 array
};

Planes planesOf(const mxArray* image) {
    if (mxGetNumberOfDimensions(image) == 3) {
        const auto* dims = mxGetDimensions(image);
        if (dims[2] == 3) return {static_cast<std::uint64_t>(dims[0]), static_cast<std::uint64_t>(dims[1]), true};
    }
    return {mxGetN(image) / 3, mxGetM(image), false};
}

// Real dense arrays of a numeric class; logical, char and the rest are refused.
void requireImageClass(const mxArray* const prhs[]) {
    switch (mxGetClassID(prhs[0])) {
    case mxDOUBLE_CLASS: case mxSINGLE_CLASS:
    case mxINT8_CLASS: case mxUINT8_CLASS: case mxINT16_CLASS: case mxUINT16_CLASS:
    case mxINT32_CLASS: case mxUINT32_CLASS: case mxINT64_CLASS: case mxUINT64_CLASS:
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
std::string imageTooLargeMessage(const mxArray* image, const Planes& planes) {
    std::ostringstream text;
    if (planes.ownLayout) {
        if (planes.L > INT_MAX) return inputs::tooManyMessage(0, planes.L, "rows", INT_MAX);
        if (planes.M > INT_MAX) return inputs::tooManyMessage(0, planes.M, "columns", INT_MAX);
        text << "image's three colour planes of " << planes.L << " rows and " << planes.M << " columns hold "
             << 3 * planes.L * planes.M << " elements; at most " << INT_MAX << " are supported." << std::endl;
        return text.str();
    }
    const std::uint64_t M = planes.M, L = planes.L;
    if (M > INT_MAX)
        return inputs::tooManyMessage(0, M, "rows", INT_MAX);
    if (L > INT_MAX)
        text << "image has " << static_cast<std::uint64_t>(mxGetN(image)) << " columns, three colour planes of " << L
             << "; at most " << INT_MAX << " columns per plane are supported." << std::endl;
    else
        text << "image's three colour planes of " << M << " rows and " << L << " columns hold " << 3 * L * M
             << " elements; at most " << INT_MAX << " are supported." << std::endl;
    return text.str();
}

// The features of the image's pixels, read in the element type of its class.
bool featuresOf(FeatureGrid& grid, const mxArray* image, int L, int M) {
    const void* data = mxGetData(image);
    switch (mxGetClassID(image)) {
    case mxSINGLE_CLASS:
        return getFeature(grid, static_cast<const float*>(data), L, M, colourScale, positionScale);
    case mxINT8_CLASS:
        return getFeature(grid, static_cast<const std::int8_t*>(data), L, M, colourScale, positionScale);
    case mxUINT8_CLASS:
        return getFeature(grid, static_cast<const std::uint8_t*>(data), L, M, colourScale, positionScale);
    case mxINT16_CLASS:
        return getFeature(grid, static_cast<const std::int16_t*>(data), L, M, colourScale, positionScale);
    case mxUINT16_CLASS:
        return getFeature(grid, static_cast<const std::uint16_t*>(data), L, M, colourScale, positionScale);
    case mxINT32_CLASS:
        return getFeature(grid, static_cast<const std::int32_t*>(data), L, M, colourScale, positionScale);
    case mxUINT32_CLASS:
        return getFeature(grid, static_cast<const std::uint32_t*>(data), L, M, colourScale, positionScale);
    case mxINT64_CLASS:
        return getFeature(grid, static_cast<const std::int64_t*>(data), L, M, colourScale, positionScale);
    case mxUINT64_CLASS:
        return getFeature(grid, static_cast<const std::uint64_t*>(data), L, M, colourScale, positionScale);
    default:
        return getFeature(grid, static_cast<const double*>(data), L, M, colourScale, positionScale);
    }
}

}  // namespace

void mexFunction(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[]) {
    inputs::requireCounts(nlhs, nrhs, 2);
    requireImageClass(prhs);
    const Planes planes = planesOf(prhs[0]);
    const std::uint64_t L = planes.L, M = planes.M;
    // Each factor is below 2^31 before the product is formed, so it cannot wrap.
    if (M > INT_MAX || L > INT_MAX || 3 * L * M > INT_MAX)
        inputs::reject(inputs::reason::size, imageTooLargeMessage(prhs[0], planes));
    const int radius = inputs::truncatedCount(inputs::scalarParameter(prhs, 1), 1);
    // A negative radius leaves only empty windows and radius 0 only the pixel itself;
    // beyond max(L, M) every window is the whole grid.
    const int R = std::clamp(radius, 0, static_cast<int>(std::max(L, M)));

    callMemory::requireRoom(0, featureBytes(L, M));
    mexPrintf("getting feature...\n");
    FeatureGrid grid;
    if (!featuresOf(grid, prhs[0], static_cast<int>(L), static_cast<int>(M))) {
        std::ostringstream text;
        text << "not enough memory for the features of the image's " << L * M << " pixels." << std::endl;
        inputs::reject(inputs::reason::memory, text.str());
    }

    mexPrintf(" computing Graph Laplacian...\n");
    callMemory::Check room;
    const bool fits = computePixelAffinity(grid, R, std::max(nlhs, 1), plhs, &room);
    grid.values.reset();  // released before a possible error call, which does not return
    if (!room.fits) inputs::reject(inputs::reason::memory, room.message);
    if (!fits) {
        std::ostringstream text;
        text << "the affinity graph has more than " << INT_MAX << " triplets: use a smaller radius or image."
             << std::endl;
        inputs::reject(inputs::reason::size, text.str());
    }
}
