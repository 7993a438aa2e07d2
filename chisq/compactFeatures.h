// Two sparse sets of samples whose rows outnumber the values they store, renumbered to
// the rows they store: each stored row becomes its place among the rows stored in
// either set, in increasing order, so the distance code works over at most as many
// features as there are stored values, whatever the row count says.
//
// A row that neither set stores is +0 in every sample, so its chi-square term is
// exactly +0 for every pair (see sampleColumns.h), and the renumbering keeps the order
// of the rest: the distances keep every bit of the same call over all the rows.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "coreWork.h"
#include "sampleColumns.h"

namespace compactFeatures {

using sampleColumns::Columns;
using sampleColumns::Index;

// Whether A and B are the same arrays: one set of samples, renumbered once.
inline bool oneSet(const Columns& A, const Columns& B) {
    return A.n == B.n && A.d == B.d && A.sparse == B.sparse && A.full == B.full && A.values == B.values &&
           A.rows == B.rows && A.starts == B.starts;
}

// The values A and B store together (once when they are one set).
inline std::size_t storedValues(const Columns& A, const Columns& B) {
    return A.held() + (oneSet(A, B) ? 0 : B.held());
}

// Renumbering pays when both sets are sparse and they store fewer values than there are
// rows (`stored`, from storedValues): the work over rows then becomes work over stored
// values. With fewer rows than that, scratch of a few entries a row is already within a
// few times the stored values, and the renumbering would only add a sort.
inline bool pays(const Columns& A, const Columns& B, std::size_t stored) {
    return A.sparse && B.sparse && stored < static_cast<std::size_t>(std::max(A.d, 0));
}

// Bytes the renumbering holds at most: the stored rows and where each was stored, twice
// while they are sorted, and the new rows of each set for the rest of the call.
inline std::uint64_t scratchBytes(std::size_t stored) {
    return static_cast<std::uint64_t>(stored) * (2 * sizeof(std::uint32_t) + 3 * sizeof(Index));
}

// Sorts keys[0..count) into rising order, and places[] with them: a radix sort by
// bytes, lowest first, each pass stable, that moves between the given arrays and the
// other two (count entries each) and leaves keys and places pointing at the sorted
// ones; a byte that every key shares is skipped. Linear in count: a comparison sort, or
// a search for each stored row, took as long as the distances of a call.
inline void sortRows(std::uint32_t*& keys, Index*& places, std::uint32_t* otherKeys, Index* otherPlaces,
                     std::size_t count) {
    for (int shift = 0; shift < 32; shift += 8) {
        std::size_t starts[257] = {};
        for (std::size_t k = 0; k < count; ++k) ++starts[((keys[k] >> shift) & 0xff) + 1];
        if (count == 0 || starts[((keys[0] >> shift) & 0xff) + 1] == count) continue;
        for (int b = 0; b < 256; ++b) starts[b + 1] += starts[b];
        for (std::size_t k = 0; k < count; ++k) {
            const std::size_t to = starts[(keys[k] >> shift) & 0xff]++;
            otherKeys[to] = keys[k];
            otherPlaces[to] = places[k];
        }
        std::swap(keys, otherKeys);
        std::swap(places, otherPlaces);
    }
}

// A and B over the rows they store; values and column starts stay the caller's arrays.
class Renumbered {
public:
    Renumbered(const CoreWork& work, const Columns& A, const Columns& B) {
        const bool one = oneSet(A, B);
        const std::size_t heldA = A.held(), stored = heldA + (one ? 0 : B.held());
        const std::size_t room = std::max<std::size_t>(stored, 1);
        rows_ = CoreBuffer<Index>(work, room);
        std::size_t count = 0;
        {
            CoreBuffer<std::uint32_t> keys(work, room), otherKeys(work, room);
            CoreBuffer<Index> places(work, room), otherPlaces(work, room);
            for (std::size_t k = 0; k < stored; ++k) {
                keys[k] = static_cast<std::uint32_t>(k < heldA ? A.rows[k] : B.rows[k - heldA]);
                places[k] = static_cast<Index>(k);
            }
            std::uint32_t* sortedKeys = keys.data();
            Index* sortedPlaces = places.data();
            sortRows(sortedKeys, sortedPlaces, otherKeys.data(), otherPlaces.data(), stored);
            // A row's new number is how many distinct rows come before it.
            for (std::size_t k = 0; k < stored; ++k) {
                if (k == 0 || sortedKeys[k] != sortedKeys[k - 1]) ++count;
                rows_[sortedPlaces[k]] = static_cast<Index>(count - 1);
            }
        }
        A_ = A;
        A_.d = static_cast<int>(count);
        A_.rows = rows_.data();
        B_ = A_;
        if (one) return;
        B_ = B;
        B_.d = static_cast<int>(count);
        B_.rows = rows_.data() + heldA;
    }
    Renumbered() = default;
    // A moved set keeps pointing at the same blocks of new rows.
    Renumbered(Renumbered&&) = default;
    Renumbered& operator=(Renumbered&&) = default;

    const Columns& A() const { return A_; }
    const Columns& B() const { return B_; }

private:
    CoreBuffer<Index> rows_;
    Columns A_, B_;
};

}  // namespace compactFeatures
