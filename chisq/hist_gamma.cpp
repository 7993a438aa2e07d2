// hist_gamma(X): 1 / the mean chi-square distance over the pairs of distinct columns
// of X (of 2000 evenly spaced columns when X has more), a kernel parameter taken from
// the data.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <sstream>

#include "chiSquare.h"
#include "chiSquareTiles.h"
#include "inputs.h"
#include "mexhost.h"
#include "simd.h"

const inputs::Module inputs::thisModule = {"hist_gamma", 1, {"X"}};

namespace {

using chiSquareTiles::columnStart;

// Columns taken at most: enough for a steady mean, and few enough that the time is
// that of a 2000 x 2000 kernel whatever n.
constexpr int mostColumns = 2000;

// Column t of `count` evenly spaced ones among n (count < n): floor(t (n-1) / (count-1)),
// from the first column to the last, each once.
int spacedColumn(int t, int count, int n) {
    return static_cast<int>(static_cast<std::int64_t>(t) * (n - 1) / (count - 1));
}

// The sum of the distances of every pair i < j of the s samples columns[i]: for each
// sample i, the sum of its distances to j = i+1, ..., s-1 in that order; then those
// sums in order of i.
double sumOfDistances(simd::Level level, const double* const* columns, int d, int s) {
    const chiSquareTiles::Tile tile = chiSquareTiles::allocateTile(d, s);
    double* const columnSums = static_cast<double*>(mxCalloc(static_cast<std::size_t>(s), sizeof(double)));
    double* const pieces = static_cast<double*>(
        mxCalloc(static_cast<std::size_t>(chiSquare::maxSamplesPerPass) * tile.capacity, sizeof(double)));
    double* outs[chiSquare::maxSamplesPerPass];
    for (int u = 0; u < chiSquare::maxSamplesPerPass; ++u) outs[u] = pieces + static_cast<std::size_t>(u) * tile.capacity;
    const auto outsFor = [&](int, int, int) { return outs; };
    // Tiles come in increasing order of rows, so each column's sum takes its rows in order.
    const auto add = [&](int i, int count, int lo, int end) {
        for (int u = 0; u < count; ++u)
            for (int j = std::max(lo, i + u + 1); j < end; ++j) columnSums[i + u] += outs[u][j - lo];
    };
    chiSquareTiles::lowerTriangle(level, columns, tile, d, s, outsFor, add);
    double total = 0.0;
    for (int i = 0; i < s; ++i) total += columnSums[i];
    mxFree(pieces);
    mxFree(columnSums);
    mxFree(tile.block);
    return total;
}

}  // namespace

void mexFunction(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[]) {
    inputs::requireCounts(nlhs, nrhs, 1);
    inputs::requireRealDenseDouble(prhs, 0);
    const inputs::Shape shape = inputs::matrixShape(prhs, 0);
    const int d = shape.rows;
    const int n = shape.cols;
    if (n < 2) {
        std::ostringstream text;
        text << inputs::argument(0) << " has " << n << (n == 1 ? " column" : " columns")
             << "; a mean distance needs at least 2." << std::endl;
        inputs::reject(inputs::reason::size, text.str());
    }
    const double* X = mxGetPr(prhs[0]);
    const int s = std::min(n, mostColumns);
    // The columns taken: all of them, or evenly spaced ones, read where they are.
    const double** const columns = static_cast<const double**>(mxCalloc(s, sizeof(const double*)));
    for (int t = 0; t < s; ++t) columns[t] = X + columnStart(d, s < n ? spacedColumn(t, s, n) : t);
    const double total = sumOfDistances(simd::level(), columns, d, s);
    mxFree(columns);
    const double pairs = static_cast<double>(s) * (s - 1) / 2;
    plhs[0] = mxCreateDoubleMatrix_700(1, 1, mxREAL);
    mxGetPr(plhs[0])[0] = 1.0 / (total / pairs);
}
