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

// Bytes the renumbering holds at most: the sorted stored rows while it is made, and the
// new rows of each set for the rest of the call.
inline std::uint64_t scratchBytes(std::size_t stored) {
    return static_cast<std::uint64_t>(stored) * (sizeof(std::uint32_t) + sizeof(Index));
}

// A and B over the rows they store; values and column starts stay the caller's arrays.
class Renumbered {
public:
    Renumbered(const CoreWork& work, const Columns& A, const Columns& B) {
        const bool one = oneSet(A, B);
        const std::size_t heldA = A.held(), stored = heldA + (one ? 0 : B.held());
        CoreBuffer<std::uint32_t> features(work, std::max<std::size_t>(stored, 1));
        std::copy(A.rows, A.rows + heldA, features.data());
        if (!one) std::copy(B.rows, B.rows + B.held(), features.data() + heldA);
        std::sort(features.data(), features.data() + stored);
        const std::size_t count = static_cast<std::size_t>(
            std::unique(features.data(), features.data() + stored) - features.data());
        rows_ = CoreBuffer<Index>(work, std::max<std::size_t>(stored, 1));
        A_ = renumber(A, features.data(), count, rows_.data());
        B_ = one ? A_ : renumber(B, features.data(), count, rows_.data() + heldA);
    }
    Renumbered(const Renumbered&) = delete;
    Renumbered& operator=(const Renumbered&) = delete;

    const Columns& A() const { return A_; }
    const Columns& B() const { return B_; }

private:
    // X with each stored row replaced by its place in `features` (rising, `count` of
    // them), written to `rows`. A column's rows rise, so each search starts where the
    // last one ended.
    static Columns renumber(const Columns& X, const std::uint32_t* features, std::size_t count, Index* rows) {
        Columns renumbered = X;
        renumbered.d = static_cast<int>(count);
        renumbered.rows = rows;
        const std::uint32_t* const end = features + count;
        for (int j = 0; j < X.n; ++j) {
            const std::uint32_t* at = features;
            for (std::size_t k = X.begin(j); k < X.end(j); ++k) {
                at = std::lower_bound(at, end, static_cast<std::uint32_t>(X.rows[k]));
                rows[k] = static_cast<Index>(at - features);
            }
        }
        return renumbered;
    }

    CoreBuffer<Index> rows_;
    Columns A_, B_;
};

}  // namespace compactFeatures
