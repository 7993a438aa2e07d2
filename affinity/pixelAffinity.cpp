// [first, second, weight] = pixelAffinity(image, radius): the affinity graph of a
// colour image as sparse triplets (the algorithm is in affinityCore.h).
//
// The entry reads the image and the radius, checks memory, prints the two progress
// lines, makes the features, counts the triplets, creates the outputs with exactly
// that many rows in the slots the host provides and has the core fill them.
#include "affinityCore.h"
#include "callMemory.h"
#include "hugePages.h"
#include "inputs.h"
#include "mexhost.h"
#include "pixelEntry.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <sstream>

const inputs::Module inputs::thisModule = {"pixelAffinity", 3, {"image", "radius"}};

void mexFunction(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[]) {
    inputs::requireCounts(nlhs, nrhs, 2);
    const pixelEntry::Image image = pixelEntry::readImage(prhs);
    const int radius = inputs::truncatedCount(inputs::scalarParameter(prhs, 1), 1);
    // A negative radius leaves only empty windows and radius 0 only the pixel itself:
    // no pair, and no features to make.
    const int R = affinity::windowRadius(radius, image.L, image.M);
    const int outputs = std::min(std::max(nlhs, 1), 3);
    const CoreWork work = hostWork();
    const affinity::Options options = pixelEntry::options();

    affinity::FeatureGrid grid;
    grid.rows = image.L;
    grid.columns = image.M;
    const std::uint64_t planBytes = affinity::planBytes(grid, R, affinity::Order::gridRows);
    const std::uint64_t featureBytes = R == 0 ? 0 : pixelEntry::featureBytes(image);
    callMemory::requireRoom(0, callMemory::plus(featureBytes, planBytes));
    mexPrintf("getting feature...\n");
    CoreBuffer<double> features;
    if (R > 0) {
        features = CoreBuffer<double>(work, affinity::featureValues(image.L, image.M));
        pixelEntry::fillFeatures(features.data(), prhs[0], image.L, image.M, work);
    }
    grid.values = features.data();

    mexPrintf(" computing Graph Laplacian...\n");
    const affinity::Plan plan =
        affinity::planPairs(grid, R, affinity::Order::gridRows, INT_MAX, options, work);
    if (plan.overLimit) {
        std::ostringstream text;
        text << "the affinity graph has more than " << INT_MAX << " triplets: use a smaller radius or image."
             << std::endl;
        inputs::reject(inputs::reason::size, text.str());
    }
    const int K = static_cast<int>(plan.count);
    const std::uint64_t scratch = callMemory::plus(callMemory::plus(featureBytes, planBytes),
                                                   affinity::tripletScratchBytes(grid, plan));
    callMemory::requireRoom(callMemory::arrayBytes(K, outputs, sizeof(double)), scratch);

    affinity::Triplets triplets;
    double** columns[3] = {&triplets.first, &triplets.second, &triplets.weight};
    for (int slot = 0; slot < outputs; ++slot) {
        plhs[slot] = mxCreateUninitNumericMatrix(K, 1, mxDOUBLE_CLASS, mxREAL);
        *columns[slot] = mxGetPr(plhs[slot]);
        hugepages::adviseHugePages(*columns[slot], static_cast<std::size_t>(K) * sizeof(double));
    }
    affinity::fillTriplets(grid, plan, triplets, options, work);
}
