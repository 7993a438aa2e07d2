// W = pixelGraph(image, radius) and [N, d] = pixelGraph(image, radius, 'normalized'):
// the affinity graph of a colour image as an n x n sparse matrix, n pixels, written
// column by column (the algorithm is in affinityCore.h).
//
// W has the bits of sparse(i + 1, j + 1, w, n, n) built from pixelAffinity's triplets;
// d(c) is the sum of column c in increasing row order; N(r, c) = W(r, c) * (s(r) * s(c))
// with s = 1 ./ sqrt(d). The entry reads the inputs, checks memory, makes the features,
// counts the stored values, creates the outputs and has the core fill them.
#include "affinityCore.h"
#include "callMemory.h"
#include "inputs.h"
#include "mexhost.h"
#include "pixelEntry.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <limits>

const inputs::Module inputs::thisModule = {"pixelGraph", 2, {"image", "radius", "form"}};

namespace {

static_assert(sizeof(mwIndex) == sizeof(std::size_t), "the host's sparse indices are pointer-wide");

// Whether the third input asks for the normalised matrix; only 'normalized' is known.
bool normalizedForm(int nrhs, const mxArray* const prhs[]) {
    if (nrhs < 3) return false;
    char text[16] = "";
    // A text longer than the buffer cannot be 'normalized': it is refused unread.
    if (mxGetClassID(prhs[2]) != mxCHAR_CLASS || mxIsComplex(prhs[2]) || mxIsSparse(prhs[2]) ||
        mxGetNumberOfElements(prhs[2]) >= sizeof text || mxGetString_730(prhs[2], text, sizeof text) != 0 ||
        !settings::sameWord(text, "normalized"))
        inputs::reject(inputs::reason::value, "form should be 'normalized'.\n");
    return true;
}

}  // namespace

void mexFunction(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[]) {
    inputs::requireCounts(nlhs, nrhs, 2);
    const pixelEntry::Image image = pixelEntry::readImage(prhs);
    const int radius = inputs::truncatedCount(inputs::scalarParameter(prhs, 1), 1);
    const bool normalized = normalizedForm(nrhs, prhs);
    const bool degreesOut = nlhs >= 2;
    const std::uint64_t n = static_cast<std::uint64_t>(image.L) * image.M;
    const int R = affinity::windowRadius(radius, image.L, image.M);
    const CoreWork work = hostWork();
    const affinity::Options options = pixelEntry::options();

    affinity::FeatureGrid grid;
    grid.rows = image.L;
    grid.columns = image.M;
    // Outputs: the column starts and, when asked, the degrees; then 16 bytes a value.
    const std::uint64_t fixedOutputs =
        callMemory::plus((n + 1) * sizeof(mwIndex), degreesOut ? n * sizeof(double) : 0);
    std::uint64_t scratch = 0;
    if (R > 0)
        scratch =
            callMemory::plus(callMemory::plus(pixelEntry::featureBytes(image),
                                              affinity::planBytes(grid, R, affinity::Order::pixelIndex)),
                             affinity::columnScratchBytes(grid, R, normalized, degreesOut));
    callMemory::requireRoom(fixedOutputs, scratch);

    CoreBuffer<double> features;
    affinity::Plan plan;
    if (R > 0) {
        features = CoreBuffer<double>(work, affinity::featureValues(image.L, image.M));
        pixelEntry::fillFeatures(features.data(), prhs[0], image.L, image.M, work);
        grid.values = features.data();
        // The count stops once the values could not fit, so that a hostile size costs
        // no more than that.
        const std::uint64_t room = callMemory::available();
        const std::uint64_t valueBytes = (sizeof(double) + sizeof(mwIndex)) * callMemory::outputCopies;
        const std::int64_t limit = static_cast<std::int64_t>(
            std::min<std::uint64_t>(room / valueBytes, std::numeric_limits<std::int64_t>::max() / 64));
        plan = affinity::planPairs(grid, R, affinity::Order::pixelIndex, limit, options, work);
        // Where every pair is kept the count is exact, and the check below words the
        // refusal; otherwise only a lower bound is known.
        if (plan.overLimit && !plan.everyPairKept) {
            pixelEntry::rejectOverLimit(limit, room);
        }
        const std::uint64_t values = static_cast<std::uint64_t>(plan.count);
        callMemory::requireRoom(
            callMemory::plus(fixedOutputs, callMemory::times(values, sizeof(double) + sizeof(mwIndex))),
            scratch);
    }

    plhs[0] = mxCreateSparse_730(n, n, static_cast<std::size_t>(plan.count), mxREAL);
    affinity::Columns columns;
    columns.starts = reinterpret_cast<std::size_t*>(mxGetJc_730(plhs[0]));
    columns.rows = reinterpret_cast<std::size_t*>(mxGetIr_730(plhs[0]));
    columns.values = mxGetPr(plhs[0]);
    if (degreesOut) {
        plhs[1] = mxCreateUninitNumericMatrix(n, 1, mxDOUBLE_CLASS, mxREAL);
        columns.degrees = mxGetPr(plhs[1]);
    }
    if (R == 0) {
        // No pair: the column starts are 0 as created, and so is every degree.
        if (degreesOut) std::memset(columns.degrees, 0, n * sizeof(double));
        return;
    }
    columns.normalized = normalized;
    affinity::fillColumns(grid, plan, columns, options, work);
}
