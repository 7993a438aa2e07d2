// Reading the samples of a chi-square module's inputs, and the other inputs the chi-square
// entries share: the entries' side of sampleColumns.h, which the cores read.
#pragma once

#include <climits>
#include <cstddef>
#include <cstdint>
#include <sstream>
#include <type_traits>

#include "inputs.h"
#include "mexhost.h"
#include "sampleColumns.h"

// The cores read the host's sparse indices as sampleColumns::Index: the same size, and
// the signed or unsigned form of the same integer (Octave's is signed), which may alias.
static_assert(sizeof(mwIndex) == sizeof(sampleColumns::Index) && std::is_integral<mwIndex>::value,
              "the chi-square cores read the host's sparse indices as std::size_t");

namespace sampleColumns {

// Input `position` as the samples of a chi-square module: a real double matrix, full or
// sparse. A full matrix must keep every element position within 32 bits (see
// inputs::matrixShape); a sparse one only its row and column counts. `anyRowsIfEmpty`:
// without columns nothing is read, so any row count is accepted and given as 0.
inline Columns readColumns(const mxArray* const prhs[], int position, bool anyRowsIfEmpty) {
    const mxArray* array = prhs[position];
    if (!mxIsDouble(array) || mxIsComplex(array))
        inputs::reject(inputs::reason::classId,
                       inputs::argument(position) + " should be a real double array, full or sparse.\n");
    Columns columns;
    if (!mxIsSparse(array)) {
        const inputs::Shape shape =
            anyRowsIfEmpty ? inputs::sampleShape(prhs, position) : inputs::matrixShape(prhs, position);
        columns.d = shape.rows;
        columns.n = shape.cols;
        columns.full = mxGetPr(array);
        return columns;
    }
    const std::uint64_t rows = mxGetM(array);
    const std::uint64_t cols = mxGetN(array);
    if (cols > inputs::maxPositions)
        inputs::reject(inputs::reason::size,
                       inputs::tooManyMessage(position, cols, "columns", inputs::maxPositions));
    if (rows > inputs::maxPositions && !(anyRowsIfEmpty && cols == 0))
        inputs::reject(inputs::reason::size,
                       inputs::tooManyMessage(position, rows, "rows", inputs::maxPositions));
    columns.sparse = true;
    columns.n = static_cast<int>(cols);
    columns.d = columns.n == 0 && rows > inputs::maxPositions ? 0 : static_cast<int>(rows);
    columns.values = mxGetPr(array);
    columns.rows = reinterpret_cast<const Index*>(mxGetIr_730(array));
    columns.starts = reinterpret_cast<const Index*>(mxGetJc_730(array));
    if (!wellFormed(columns.d, columns.n, columns.rows, columns.starts, mxGetNzmax_730(array)))
        inputs::reject(
            inputs::reason::value,
            inputs::argument(position) +
                " is a sparse matrix whose row indices or column starts are out of order or range.\n");
    if (columns.held() > 0 && columns.values == nullptr)
        inputs::reject(inputs::reason::value,
                       inputs::argument(position) + " is a sparse matrix without values.\n");
    return columns;
}

// Input `position` as a second set of samples beside X (input 0), full or sparse: it
// must have as many rows as X.
inline Columns readOtherColumns(const mxArray* const prhs[], int position, const Columns& X) {
    const Columns Y = readColumns(prhs, position, false);
    if (Y.d != X.d) {
        std::ostringstream text;
        text << inputs::argument(position) << " should have " << X.d << " rows, as many as "
             << inputs::argument(0) << "." << std::endl;
        inputs::reject(inputs::reason::size, text.str());
    }
    return Y;
}

// The split index s at `position` of lrk_hist_pair and lrk_hist_pair_extend: a real
// double scalar, truncated toward zero, that leaves both blocks inside a sample of d
// features (the rows of the samples input `samples`). Without samples the rows may
// number more than an int holds, and the split is never used: it is then capped there.
inline int readSplit(const mxArray* const prhs[], int position, std::uint64_t d, int samples) {
    const mxArray* s = prhs[position];
    if (!mxIsDouble(s) || !inputs::isRealDense(s) || mxGetNumberOfElements(s) == 0)
        inputs::reject(inputs::reason::classId,
                       inputs::argument(position) + " should be a real dense double scalar.\n");
    const double value = mxGetPr(s)[0];
    if (!(value > -1.0 && value < static_cast<double>(d) + 1.0)) {
        std::ostringstream text;
        text << inputs::argument(position) << " should be a split index from 0 to " << d
             << ", the number of rows of " << inputs::argument(samples) << "." << std::endl;
        inputs::reject(inputs::reason::value, text.str());
    }
    return value < static_cast<double>(INT_MAX) ? static_cast<int>(value) : INT_MAX;
}

// hist_kernel(X, gamma[, Y]) and hist_distance(X[, Y]): X, the inputs between X and Y
// (read by `between`, in their order), and Y when given (input yPosition). One set's
// n x n result must keep its positions within 32 bits.
struct SamplePair {
    Columns X, Y;
    bool cross;
};

template <class Between>
SamplePair readSamplePair(int nlhs, int nrhs, const mxArray* const prhs[], int yPosition, Between between) {
    inputs::requireCounts(nlhs, nrhs, yPosition);
    SamplePair pair;
    pair.cross = nrhs > yPosition;
    const std::size_t most = maxSquareSamples;
    if (mxIsDouble(prhs[0]) && !mxIsComplex(prhs[0]) && !pair.cross && mxGetN(prhs[0]) > most)
        inputs::reject(inputs::reason::size, inputs::tooManyMessage(0, mxGetN(prhs[0]), "columns", most));
    // Against Y, X's rows count even when it has no columns: they must match Y's.
    pair.X = readColumns(prhs, 0, !pair.cross);
    between();
    pair.Y = pair.cross ? readOtherColumns(prhs, yPosition, pair.X) : pair.X;
    return pair;
}

}  // namespace sampleColumns
