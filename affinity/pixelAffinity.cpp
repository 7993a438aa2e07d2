// [first, second, weight] = pixelAffinity(image, radius): the affinity graph of a
// colour image as sparse triplets.
//
// Every pixel is linked with every other pixel of the square window of half-width
// `radius` around it; the link weighs exp(-s), s being the squared distance between
// the two pixels' five-component features (three scaled colours, two scaled grid
// positions). Pixel indices are 0-based positions within one colour plane.
#include "inputs.h"
#include "mexhost.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>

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

// Reads the image's first 3*L*M values as three planes of L rows by M columns, each
// stored column by column, and builds every pixel's feature vector. Returns false,
// building nothing, when the block cannot be allocated.
bool getFeature(FeatureGrid& grid, const double* image, int L, int M, double colour, double position) {
    grid.rows = L;
    grid.columns = M;
    // With 32-bit sizes the block's byte count can pass SIZE_MAX, for which new[]
    // throws instead of returning null.
    const std::uint64_t count = static_cast<std::uint64_t>(L) * static_cast<std::uint64_t>(M) * featureLength;
    if (count > SIZE_MAX / sizeof(double)) return false;
    grid.values.reset(new (std::nothrow) double[static_cast<std::size_t>(count)]);
    if (!grid.values) return false;
    for (int i = 0; i < L; ++i) {
        for (int j = 0; j < M; ++j) {
            double* feature = grid.values.get() + (static_cast<std::size_t>(i) * M + j) * featureLength;
            for (int p = 0; p < 3; ++p)
                feature[p] = colour * image[i + (static_cast<std::size_t>(j) + static_cast<std::size_t>(p) * M) * L];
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

// Whether exp(-s) > 0, without the exponential where the answer is certain:
// exp(-700) is about 1e-304, far above the smallest positive double, and exp(-800)
// about 4e-348, far below half of it. The border zone, and NaN, ask exp itself, so
// this agrees with the filling pass pair for pair.
inline bool weightIsPositive(double s) {
    if (s <= 700.0) return true;
    if (s > 800.0) return false;
    return std::exp(-s) > 0.0;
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
    const bool weights = store && store->weight;
    std::int64_t k = 0;
    for (int i = 0; i < L; ++i) {
        const int rowBegin = std::max(0, i - R);
        const int rowEnd = std::min(i + R, L - 1);
        for (int j = 0; j < M; ++j) {
            const int columnBegin = std::max(0, j - R);
            const int columnEnd = std::min(j + R, M - 1);
            const double* f = grid.at(i, j);
            const double firstIndex = static_cast<double>(i + j * L);
            for (int i2 = rowBegin; i2 <= rowEnd; ++i2) {
                for (int j2 = columnBegin; j2 <= columnEnd; ++j2) {
                    if (i2 == i && j2 == j) continue;
                    const double s = squaredDistance(f, grid.at(i2, j2));
                    double w = 0.0;
                    if (weights) {
                        w = std::exp(-s);
                        if (!(w > 0.0)) continue;
                    } else if (!weightIsPositive(s)) {
                        continue;
                    }
                    if (store) {
                        if (store->first) store->first[k] = firstIndex;
                        if (store->second) store->second[k] = static_cast<double>(i2 + j2 * L);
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

// Counts the triplets, creates the outputs with exactly that many rows in the slots
// the host provides (first indices, second indices, weights, in that order) and fills
// them. Returns false, creating nothing, when the count passes 2^31 - 1.
bool computePixelAffinity(const FeatureGrid& grid, int R, int slots, mxArray* plhs[]) {
    const std::int64_t count = computeK(grid, R, nullptr, INT_MAX);
    if (count > INT_MAX) return false;
    const int K = static_cast<int>(count);

    TripletBuffers buffers;
    double** blocks[3] = {&buffers.first, &buffers.second, &buffers.weight};
    for (int slot = 0; slot < 3 && slot < slots; ++slot) {
        plhs[slot] = mxCreateDoubleMatrix_700(K, 1, mxREAL);
        *blocks[slot] = mxGetPr(plhs[slot]);
    }
    computeK(grid, R, &buffers, K);
    return true;
}

}  // namespace

void mexFunction(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[]) {
    inputs::requireInputCount(nrhs, 2);
    inputs::requireRealDenseDouble(prhs, 0);
    const std::uint64_t M = mxGetM(prhs[0]);
    const std::uint64_t L = mxGetN(prhs[0]) / 3;
    // Each factor is below 2^31 before the product is formed, so it cannot wrap.
    if (M > INT_MAX || L > INT_MAX || 3 * L * M > INT_MAX)
        inputs::reject("argument number 1 is too large: its three colour planes must fit in 2^31 - 1 elements.\n");
    const int radius = inputs::truncatedCount(inputs::scalarParameter(prhs, 1), 1);
    // A negative radius leaves only empty windows and radius 0 only the pixel itself;
    // beyond max(L, M) every window is the whole grid. Clamping keeps i + R in range.
    const int R = std::clamp(radius, 0, static_cast<int>(std::max(L, M)));

    mexPrintf("getting feature...\n");
    FeatureGrid grid;
    if (!getFeature(grid, mxGetPr(prhs[0]), static_cast<int>(L), static_cast<int>(M), colourScale, positionScale))
        inputs::reject("argument number 1 is too large: no memory for the features of its pixels.\n");

    mexPrintf(" computing Graph Laplacian...\n");
    const bool fits = computePixelAffinity(grid, R, std::max(nlhs, 1), plhs);
    grid.values.reset();  // released before a possible error call, which does not return
    if (!fits)
        inputs::reject("the affinity graph has more than 2^31 - 1 triplets: use a smaller radius or image.\n");
}
