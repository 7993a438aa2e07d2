// The samples of a chi-square module's feature input, one per column, read in place
// from a real double matrix that is full or sparse.
//
// A sparse matrix is never made full: its stored values, row indices and column starts
// are read where the host keeps them. A value that is not stored is +0, as full() would
// give it. Every chi-square term of a feature that is zero in both samples is exactly
// +0 (the denominator is 1 there and the square is +0), and a distance that starts at
// +0 and adds terms in feature order is never -0, so adding that +0 changes no bit:
// code that skips such features gives the bits of the full matrix, as long as it adds
// the remaining terms in feature order.
#pragma once

#include <algorithm>
#include <climits>
#include <cstddef>
#include <cstdint>

namespace sampleColumns {

// The host's index type of sparse arrays: the size of a pointer on every build that has
// the chi-square modules (sampleInputs.h checks it against the host's).
using Index = std::size_t;

// Most samples of one set whose n x n matrix keeps every position within 32-bit signed
// integers.
constexpr std::size_t maxSquareSamples = 46340;

struct Columns {
    int d = 0;  // features (rows)
    int n = 0;  // samples (columns)
    bool sparse = false;
    const double* full = nullptr;    // full: the d x n values, column-major
    const double* values = nullptr;  // sparse: the stored values, column by column
    const Index* rows = nullptr;     // sparse: the row of each stored value, rising within a column
    const Index* starts = nullptr;   // sparse: where each column's values start (n + 1 entries)

    std::size_t begin(int j) const { return static_cast<std::size_t>(starts[j]); }
    std::size_t end(int j) const { return static_cast<std::size_t>(starts[j + 1]); }
    int row(std::size_t k) const { return static_cast<int>(rows[k]); }

    const double* column(int j) const {
        return full + static_cast<std::size_t>(j) * static_cast<std::size_t>(d);
    }

    // Values held for the samples: every element of a full matrix, the stored ones of a
    // sparse one.
    std::size_t held() const {
        return sparse ? (n > 0 ? end(n - 1) : 0) : static_cast<std::size_t>(d) * static_cast<std::size_t>(n);
    }

    // Calls visit(feature, value) for each value of sample j that may not be zero, in
    // increasing feature order: a sparse column's stored values (a stored zero
    // included), a full column's values that are not zero.
    template <class Visit>
    void forEachValue(int j, Visit visit) const {
        if (sparse) {
            for (std::size_t k = begin(j); k < end(j); ++k) visit(row(k), values[k]);
        } else {
            const double* x = column(j);
            for (int f = 0; f < d; ++f)
                if (x[f] != 0.0) visit(f, x[f]);
        }
    }

    // Writes sample j into `out` (d doubles that hold +0 where nothing was written):
    // afterwards `out` is the full column. clear() puts the +0 back.
    void scatter(int j, double* out) const {
        forEachValue(j, [out](int f, double value) { out[f] = value; });
    }
    void clear(int j, double* out) const {
        forEachValue(j, [out](int f, double) { out[f] = 0.0; });
    }
};

// A sparse matrix as the host gives it must have column starts that begin at 0, never
// fall and stay within the room for values, and row indices that rise within each
// column and stay below the row count. The host's own arrays always do; anything else
// would make the module read outside them, so it is rejected.
inline bool wellFormed(int d, int n, const Index* rows, const Index* starts, std::size_t room) {
    if (starts == nullptr || static_cast<std::uint64_t>(starts[0]) != 0) return false;
    for (int j = 0; j < n; ++j) {
        const std::uint64_t first = static_cast<std::uint64_t>(starts[j]);
        const std::uint64_t last = static_cast<std::uint64_t>(starts[j + 1]);
        if (last < first || last > room) return false;
        if (last > first && rows == nullptr) return false;
        for (std::uint64_t k = first; k < last; ++k) {
            const std::uint64_t row = static_cast<std::uint64_t>(rows[k]);
            if (row >= static_cast<std::uint64_t>(d)) return false;
            if (k > first && row <= static_cast<std::uint64_t>(rows[k - 1])) return false;
        }
    }
    return true;
}

// Values a sparse X stores for the samples taken[t], t < count.
inline std::size_t storedFor(const Columns& X, const int* taken, int count) {
    std::size_t stored = 0;
    for (int t = 0; t < count; ++t) stored += X.end(taken[t]) - X.begin(taken[t]);
    return stored;
}

// Bytes copyTaken needs for the samples taken[t], t < count, of X.
inline std::size_t takenBytes(const Columns& X, const int* taken, int count) {
    if (!X.sparse) return static_cast<std::size_t>(X.d) * static_cast<std::size_t>(count) * sizeof(double);
    return storedFor(X, taken, count) * (sizeof(double) + sizeof(Index)) +
           (static_cast<std::size_t>(count) + 1) * sizeof(Index);
}

// The samples taken[t], t < count, of X as a matrix of their own, held in `block`
// (takenBytes of them, aligned for doubles): full columns copied whole, or a sparse
// matrix of the stored values and rows with new column starts.
inline Columns copyTaken(const Columns& X, const int* taken, int count, void* block) {
    Columns copy;
    copy.d = X.d;
    copy.n = count;
    copy.sparse = X.sparse;
    auto* values = static_cast<double*>(block);
    if (!X.sparse) {
        for (int t = 0; t < count; ++t)
            std::copy(X.column(taken[t]), X.column(taken[t]) + X.d,
                      values + static_cast<std::size_t>(t) * X.d);
        copy.full = values;
        return copy;
    }
    const std::size_t stored = storedFor(X, taken, count);
    auto* rows = reinterpret_cast<Index*>(values + stored);
    Index* starts = rows + stored;
    std::size_t k = 0;
    for (int t = 0; t < count; ++t) {
        starts[t] = static_cast<Index>(k);
        for (std::size_t at = X.begin(taken[t]); at < X.end(taken[t]); ++at, ++k) {
            rows[k] = X.rows[at];
            values[k] = X.values[at];
        }
    }
    starts[count] = static_cast<Index>(k);
    copy.values = values;
    copy.rows = rows;
    copy.starts = starts;
    return copy;
}

}  // namespace sampleColumns
