// Distances between many samples through a scratch tile, shared by hist_distance,
// hist_gamma and the extensions' check of their factor: the samples of one side are
// copied feature-major in groups of eight, as chiSquare::distances reads them, as many
// as fit in about 256 KiB (a multiple of eight, at least eight), so that the tile stays
// in the second-level cache while every sample of the other side passes over it. Each
// distance is the one hist_kernel turns into its kernel entry, with the same bits.
#pragma once

#include <algorithm>
#include <cstddef>

#include "blocks.h"
#include "chiSquare.h"
#include "mexhost.h"
#include "simd.h"

namespace chiSquareTiles {

// Where column c of a matrix with `rows` rows starts, in 64 bits.
inline std::size_t columnStart(int rows, int c) { return static_cast<std::size_t>(c) * static_cast<std::size_t>(rows); }

struct Tile {
    void* block;  // from the host's allocator, which frees it if the call is abandoned
    double* samples;
    int capacity;
};

constexpr std::size_t tileBytes = 256 * 1024;

inline Tile allocateTile(int d, int n) {
    const std::size_t perSample = static_cast<std::size_t>(std::max(d, 1)) * sizeof(double);
    const std::size_t fitting = std::max<std::size_t>(tileBytes / perSample, chiSquare::lanes);
    const std::size_t needed = chiSquare::groupCount(std::max(n, 1)) * chiSquare::lanes;
    const int capacity = static_cast<int>(std::min(fitting, needed) / chiSquare::lanes * chiSquare::lanes);
    void* block = mxCalloc(chiSquare::groupedAllocation(d, capacity), sizeof(double));
    return {block, chiSquare::alignedGroups(block), capacity};
}

// Copies the samples columns[first + i], i < count, grouped into the zero-filled
// `grouped`.
inline void copyGroupedColumns(const double* const* columns, int first, int count, int d, double* grouped) {
    for (int i = 0; i < count; ++i) {
        double* lane = grouped + chiSquare::groupedPosition(d, i, 0);
        for (int f = 0; f < d; ++f) lane[static_cast<std::size_t>(f) * chiSquare::lanes] = columns[first + i][f];
    }
}

// Every distance between samples i < j of the n samples columns[i] (d features each),
// visited in tiles of rows j:
// for each tile [first, end) in increasing order, and in it for each pass of up to
// chiSquare::maxSamplesPerPass columns i (i + 1 < end), the distances of X(:, i + u) to
// the rows [lo, end), lo = max(first, i + 1), go to outsFor(i, count, lo)[u], and
// then visit(i, count, lo, end) is called. Rows at or above i + u in column i + u are
// computed too; a visitor skips them. The host is asked between tiles whether to stop.
template <class OutsFor, class Visit>
void lowerTriangle(simd::Level level, const double* const* columns, const Tile& tile, int d, int n, OutsFor outsFor,
                   Visit visit) {
    for (int first = 0; first < n; first = blocks::blockEnd(first, tile.capacity, n)) {
        const int end = blocks::blockEnd(first, tile.capacity, n);
        copyGroupedColumns(columns, first, end - first, d, tile.samples);
        for (int i = 0; i + 1 < end; i += chiSquare::maxSamplesPerPass) {
            const int count = std::min(chiSquare::maxSamplesPerPass, n - i);
            const int lo = std::max(first, i + 1);
            double* const* outs = outsFor(i, count, lo);
            chiSquare::distances(level, {columns + i, count, tile.samples, d, 0, d, lo - first, end - first, outs});
            visit(i, count, lo, end);
        }
        pollInterrupt();
    }
}

}  // namespace chiSquareTiles
