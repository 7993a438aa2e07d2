// hist_feature_map(X, order, period): the sampled explicit feature map of the additive
// chi-square kernel, sample by sample (chisq/featureMap.h); sparse X gives sparse F.
#include <cstddef>
#include <sstream>

#include "callMemory.h"
#include "coreWork.h"
#include "featureMap.h"
#include "histogramValues.h"
#include "hostWork.h"
#include "hugePages.h"
#include "inputs.h"
#include "mexhost.h"
#include "sampleInputs.h"

const inputs::Module inputs::thisModule = {"hist_feature_map", 1, {"X", "order", "period"}};

namespace {

constexpr int defaultOrder = 2;
constexpr double defaultPeriod = 0.5;

// An optional scalar input: absent or [] gives the default.
bool given(int nrhs, const mxArray* const prhs[], int position) {
    // Only an empty double counts as absent; an empty array of another class counts as given and
    // goes on to the caller's checks. The position is zero-based, so 1 is order and 2 is period.
    return nrhs > position && !(mxIsDouble(prhs[position]) && mxGetNumberOfElements(prhs[position]) == 0);
}

int readOrder(int nrhs, const mxArray* const prhs[]) {
    if (!given(nrhs, prhs, 1)) return defaultOrder;
    const double value = inputs::scalarParameter(prhs, 1);
    // The range test is negated so that NaN fails it too, and it comes before the cast, so only
    // values from 0 to maxOrder are converted to int. A value of 2.5 passes the range, but
    // truncates to 2 and is rejected as unequal.
    if (mxGetNumberOfElements(prhs[1]) != 1 || !(value >= 0 && value <= featureMap::maxOrder) ||
        value != static_cast<double>(static_cast<int>(value))) {
        std::ostringstream text;
        text << inputs::argument(1) << " should be one whole number from 0 to " << featureMap::maxOrder << "."
             << std::endl;
        inputs::reject(inputs::reason::value, text.str());
    }
    return static_cast<int>(value);
}

double readPeriod(int nrhs, const mxArray* const prhs[]) {
    if (!given(nrhs, prhs, 2)) return defaultPeriod;
    const double value = inputs::scalarParameter(prhs, 2);
    // Written as a negation so that NaN is rejected along with zero, negative values and infinity;
    // the map takes the square root of the period.
    if (mxGetNumberOfElements(prhs[2]) != 1 || !(value > 0 && value < HUGE_VAL))
        inputs::reject(inputs::reason::value,
                       inputs::argument(2) + " should be one positive finite number.\n");
    return value;
}

}  // namespace

// Every input is checked before the output is created, and the two branches then fill F in place,
// dense or sparse as X is.
void mexFunction(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[]) {
    inputs::requireCounts(nlhs, nrhs, 1);
    if (nrhs > 3)
        inputs::reject(inputs::reason::nargin,
                       "hist_feature_map takes at most 3 inputs: X, order and period.\n");
    const sampleColumns::Columns X = sampleColumns::readColumns(prhs, 0, false);
    const int order = readOrder(nrhs, prhs);
    const double period = readPeriod(nrhs, prhs);
    const std::size_t d = static_cast<std::size_t>(X.d), n = static_cast<std::size_t>(X.n);
    const std::size_t width = static_cast<std::size_t>(2 * order + 1);
    // With d = 3 and order = 2 the width is 5, so F has 15 rows.
    if (d * width > static_cast<std::size_t>(inputs::maxPositions)) {
        std::ostringstream text;
        text << "F would have " << d * width << " rows ((2 order + 1) times X's " << d << "); at most "
             << inputs::maxPositions << " are supported." << std::endl;
        inputs::reject(inputs::reason::size, text.str());
    }
    // mapValue takes the square root and logarithm of each value and special-cases only zero, so
    // the values are checked before mapping.
    const histogramValues::BadValue bad = X.sparse
                                              ? histogramValues::firstBadSparse(X.values, X.rows, X.starts, n)
                                              : histogramValues::firstBadFull(X.full, d, n);
    if (bad.found) inputs::reject(inputs::reason::value, histogramValues::message(inputs::argument(0), bad));

    const CoreWork work = hostWork();
    CoreBuffer<double> c(work, static_cast<std::size_t>(order) + 1);
    featureMap::coefficients(order, period, c.data());
    if (!X.sparse) {
        callMemory::requireRoom(callMemory::arrayBytes(callMemory::times(d, width), n, sizeof(double)), 0);
        // The matrix can start uninitialised because mapFull writes every element, including the
        // zeros for x = 0.
        plhs[0] = mxCreateUninitNumericMatrix(d * width, n, mxDOUBLE_CLASS, mxREAL);
        double* F = mxGetPr(plhs[0]);
        hugepages::adviseHugePages(F, d * width * n * sizeof(double));
        featureMap::mapFull(X.full, d, n, order, period, c.data(), F, work);
        return;
    }
    // Room for every number of every stored value; those that are exactly 0 are left out.
    const std::size_t room = callMemory::times(X.held(), width);
    callMemory::requireRoom(
        callMemory::plus(callMemory::arrayBytes(room, 1, sizeof(double) + sizeof(mwIndex)),
                         callMemory::arrayBytes(n + 1, 1, sizeof(mwIndex))),
        0);
    // mapSparse does not check the room as it writes, so the full count is reserved. Fewer may be
    // used: at order 2 and period 0.5, a stored 1 has log 0, so both sines vanish and three of its
    // five numbers are kept. The last column start records the final count, so the return value is
    // not needed.
    plhs[0] = mxCreateSparse_730(d * width, n, room, mxREAL);
    featureMap::mapSparse(X.values, X.rows, X.starts, n, order, period, c.data(), mxGetPr(plhs[0]),
                          mxGetIr_730(plhs[0]), mxGetJc_730(plhs[0]), work);
}
