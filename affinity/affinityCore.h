// The affinity graph of a colour image, without a host: the pixels' features, the
// pairs of each window that keep a weight, and the graph written as triplets
// (pixelAffinity) or as compressed sparse columns (pixelGraph).
//
// Every pixel is linked with every other pixel of the square window of half-width R
// around it; the link weighs exp(-s), s being the squared distance between the two
// pixels' five-component features (three scaled colours, two scaled grid positions),
// summed in that order from 0.0. A pair is kept when its weight is greater than 0.
//
// Work is split into blocks of consecutive first pixels, each block's output position
// known before it is filled, so every output element goes through the same operations
// on any number of threads. Scratch comes from the caller's CoreWork, on the calling
// thread; worker threads only read the features and write their own blocks.
#pragma once

#include "coreWork.h"
#include "threads.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>

namespace affinity {

constexpr int featureLength = 5;
constexpr double colourScale = 0.05;
constexpr double positionScale = 0.001;

// Grid steps along one axis past which every weight underflows to 0: at 27320 steps
// the position term alone is (27.32)^2 = 746.4 (positions up to 2^31 * 0.001 round by
// far less than 1e-9), and exp(-s) is 0 for every s above 745.14. Windows reach no
// further, which leaves out only pairs that would not be kept.
constexpr int underflowReach = 27320;

// The features of all L*M pixels: pixel (i, j) of the grid holds its five components
// at (i*M + j)*5, so the pixels of one grid row are contiguous.
struct FeatureGrid {
    const double* values = nullptr;
    int rows = 0;     // L
    int columns = 0;  // M

    const double* at(int i, int j) const {
        return values + (static_cast<std::size_t>(i) * columns + j) * featureLength;
    }
    std::int64_t pixels() const { return static_cast<std::int64_t>(rows) * columns; }
};

// Doubles of the features of L*M pixels (L*M below 2^31 in every caller).
inline std::uint64_t featureValues(std::uint64_t L, std::uint64_t M) { return L * M * featureLength; }

// Reads the image's first 3*L*M values as three planes of L rows by M columns, each
// stored column by column, into `features` (featureValues(L, M) doubles). Values of any
// class are converted to double (exactly, but for 64-bit integers past 2^53, which
// round to the nearest double as the host's double() does). One grid row is one block
// of work, on threads when MEXTOOLBOX_THREADS asks for them and the image has 2^16
// pixels or more; the calling thread polls after each of its rows.
template <class T>
void fillFeatures(double* features, const T* image, int L, int M, const CoreWork& work) {
    const std::int64_t pixels = static_cast<std::int64_t>(L) * M;
    if (pixels == 0) return;  // no pixels: nothing to read
    const unsigned count = threads::forWork(static_cast<std::size_t>(L), pixels >= (std::int64_t(1) << 16));
    threads::forEachBlock(count, static_cast<std::size_t>(L), work, [&](std::size_t row, unsigned) {
        const int i = static_cast<int>(row);
        for (int j = 0; j < M; ++j) {
            double* feature = features + (static_cast<std::size_t>(i) * M + j) * featureLength;
            for (int p = 0; p < 3; ++p)
                feature[p] =
                    colourScale *
                    static_cast<double>(
                        image[i + (static_cast<std::size_t>(j) + static_cast<std::size_t>(p) * M) * L]);
            feature[3] = static_cast<double>(i) * positionScale;
            feature[4] = static_cast<double>(j) * positionScale;
        }
    });
}

// The half-width the pair loops use: 0 for a radius of 0 or less (no pair), at most
// max(L, M) (every window the whole grid) and at most underflowReach.
inline int windowRadius(int radius, int L, int M) {
    if (radius <= 0 || static_cast<std::int64_t>(L) * M == 0) return 0;
    return std::min({radius, std::max(L, M), underflowReach});
}

// The order of the first pixels, which is the order of the output: grid row by grid
// row for the triplets (pixel (i, j) is the (i*M + j)-th), pixel index i + j*L for the
// sparse columns.
enum class Order { gridRows, pixelIndex };

// How a call runs: the threads to use (0: MEXTOOLBOX_THREADS and the size of the
// work decide, through threads::forWork; tests give a count) and, for tests, the
// counting pass that decides every pair by its distance even where the window sizes
// alone give the count, and the columns filled the way wide windows take (cursors
// into the columns already written) whatever the window.
struct Options {
    unsigned threads = 0;
    bool countEachPair = false;
    bool columnsByCursor = false;
};

// The pairs split into blocks of `blockPixels` consecutive first pixels; block b's
// kept pairs start at output position blockStart[b].
struct Plan {
    std::int64_t count = 0;      // kept pairs; when over the limit, only known to pass it
    bool overLimit = false;      // then nothing below is set
    bool everyPairKept = false;  // the count follows from the window sizes alone
    int radius = 0;              // the half-width the loops use
    std::int64_t blockPixels = 1;
    std::size_t blocks = 0;
    CoreBuffer<std::int64_t> blockStart;  // blocks + 1 entries
};

// Bytes of the scratch a plan holds (for the caller's memory check, before planning).
std::uint64_t planBytes(const FeatureGrid& grid, int radius, Order order);

// Counts the kept pairs block by block. Stops as soon as the count passes `limit`
// (then overLimit is set, and a lower bound is enough to tell: every pair within the
// distance where no weight can underflow is kept).
Plan planPairs(const FeatureGrid& grid, int radius, Order order, std::int64_t limit, const Options& options,
               const CoreWork& work);

// Where fillTriplets stores triplet k; a null column is not stored.
struct Triplets {
    double* first = nullptr;
    double* second = nullptr;
    double* weight = nullptr;
};

// Bytes of the scratch fillTriplets allocates.
std::uint64_t tripletScratchBytes(const FeatureGrid& grid, const Plan& plan);

// Stores the plan's count of triplets: 0-based first pixel index, second pixel index,
// weight, first pixels in grid-row order, their neighbours in the same order. `plan`
// from planPairs with Order::gridRows.
void fillTriplets(const FeatureGrid& grid, const Plan& plan, const Triplets& out, const Options& options,
                  const CoreWork& work);

// The graph as compressed sparse columns: column c (pixel index c) holds its kept
// neighbours' indices in increasing order and their weights. `starts` has pixels + 1
// entries, `rows` and `values` room for the plan's count. `degrees`, when not null,
// gets the sum d of each column's weights in increasing row order (0 for a pixel
// without neighbours). With `normalized` the values are the normalised affinity
// W(r, c) * (s(r) * s(c)), s = 1 ./ sqrt(d), which is symmetric to the bit; only pixels
// with neighbours meet s, so an isolated pixel's infinite s is never used, and products
// that underflow to 0 are not stored (a sparse matrix stores no zeros): then
// starts[pixels] is below the plan's count.
struct Columns {
    std::size_t* starts = nullptr;
    std::size_t* rows = nullptr;
    double* values = nullptr;
    double* degrees = nullptr;
    bool normalized = false;
};

// Bytes of the scratch fillColumns allocates (at most, as the threads
// MEXTOOLBOX_THREADS asks for would use it).
std::uint64_t columnScratchBytes(const FeatureGrid& grid, int radius, bool normalized, bool degreesGiven);

// Fills the columns, each weight computed once; `plan` from planPairs with
// Order::pixelIndex.
void fillColumns(const FeatureGrid& grid, const Plan& plan, const Columns& out, const Options& options,
                 const CoreWork& work);

}  // namespace affinity
