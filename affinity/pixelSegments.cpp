// [labels, V] = pixelSegments(image, k, 'Radius', r, 'Tolerance', t): the segments of
// an image by the spectral method, in one call. The entry reads and checks the inputs,
// turns the image into pixel values of 0..255, checks memory for the whole job, then
// runs the host-free cores in turn: the normalised pixel graph (affinityCore.h), its k
// leading eigenvectors (eigenCore.h) and the k-means of their rows (segmentCore.h).
//
// The graph is built here as pixelGraph(pixels, r, 'normalized') builds it, and the
// eigenvectors are those of spectralEmbedding(N, k, 'ImageSize', [H W], 'Tolerance', t),
// bit for bit; N is symmetric to the bit by construction, so the solver takes it
// without spectralEmbedding's scan for symmetry.
#include "affinityCore.h"
#include "callMemory.h"
#include "coreWork.h"
#include "hostWork.h"
#include "inputs.h"
#include "mexhost.h"
#include "pixelEntry.h"
#include "segmentCore.h"
#include "eigenCore.h"

#include <algorithm>
#include <cctype>
#include <climits>
#include <cstdint>
#include <cstring>
#include <limits>
#include <sstream>
#include <string>

const inputs::Module inputs::thisModule = {"pixelSegments", 2, {"image", "k"}};

namespace {

static_assert(sizeof(mwIndex) == sizeof(std::size_t), "the host's sparse indices are pointer-wide");

constexpr double defaultRadius = 3;
constexpr double defaultTolerance = 5e-3;
constexpr int maxIterations = 300;  // spectralEmbedding's default

[[noreturn]] void rejectValue(const std::string& message) { inputs::reject(inputs::reason::value, message); }

bool isNumericClass(mxClassID classid) { return classid >= mxDOUBLE_CLASS && classid <= mxUINT64_CLASS; }

// Element `index` of a real numeric array, as a double.
double numericAt(const mxArray* array, std::size_t index) {
    return pixelEntry::withElements(array,
                                    [index](const auto* data) { return static_cast<double>(data[index]); });
}

// A real numeric scalar of any class (not logical or char), as a double; false otherwise.
bool numericScalar(const mxArray* array, double* value) {
    if (!isNumericClass(mxGetClassID(array)) || !inputs::isRealDense(array) ||
        mxGetNumberOfElements(array) != 1)
        return false;
    *value = numericAt(array, 0);
    return true;
}

// The text of a char array (its elements in order), or false for any other array. A
// text longer than any option name is read in part: it is not an option either way.
bool textOf(const mxArray* array, std::string* text) {
    if (mxGetClassID(array) != mxCHAR_CLASS) return false;
    if (mxGetNumberOfElements(array) > 64) {
        *text = "(a text of " + std::to_string(mxGetNumberOfElements(array)) + " characters)";
        return true;
    }
    std::string buffer(mxGetNumberOfElements(array) + 1, '\0');
    if (mxGetString_730(array, &buffer[0], buffer.size()) != 0) return false;
    *text = buffer.c_str();
    return true;
}

bool sameName(const std::string& a, const char* b) {
    if (a.size() != std::strlen(b)) return false;
    for (std::size_t q = 0; q < a.size(); ++q)
        if (std::tolower(static_cast<unsigned char>(a[q])) != std::tolower(static_cast<unsigned char>(b[q])))
            return false;
    return true;
}

struct Settings {
    double radius = defaultRadius;
    double tolerance = defaultTolerance;
};

Settings readOptions(int nrhs, const mxArray* const prhs[]) {
    Settings chosen;
    if ((nrhs - 2) % 2 != 0)
        rejectValue("options come in pairs: 'Radius' or 'Tolerance', each with its value.\n");
    for (int position = 2; position < nrhs; position += 2) {
        std::string name;
        if (!textOf(prhs[position], &name))
            rejectValue("option names are 'Radius' and 'Tolerance', given as text.\n");
        double value = 0.0;
        const bool scalar = numericScalar(prhs[position + 1], &value);
        if (sameName(name, "Radius")) {
            if (!scalar || !(value >= 0.0) || value != std::floor(value) || !std::isfinite(value))
                rejectValue("'Radius' should be a whole number, 0 or more.\n");
            chosen.radius = value;
        } else if (sameName(name, "Tolerance")) {
            if (!scalar || !(value > 0.0 && value < 1.0))
                rejectValue("'Tolerance' should be a number above 0 and below 1.\n");
            chosen.tolerance = value;
        } else {
            rejectValue("unknown option '" + name + "': the options are 'Radius' and 'Tolerance'.\n");
        }
    }
    return chosen;
}

const char* className(mxClassID classid) {
    static const char* const names[] = {"unknown", "cell",   "struct", "logical", "char",           "void",
                                        "double",  "single", "int8",   "uint8",   "int16",          "uint16",
                                        "int32",   "uint32", "int64",  "uint64",  "function_handle"};
    return classid >= 0 && classid <= mxFUNCTION_CLASS ? names[classid] : "unknown";
}

// The image: H x W x 3 or H x W, of class uint8, uint16, single or double, floating
// point values in [0, 1].
struct Image {
    std::size_t H = 0, W = 0;
    bool grey = false;
    mxClassID classid = mxUINT8_CLASS;
};

Image readImage(const mxArray* image) {
    const std::size_t dimensions = mxGetNumberOfDimensions(image);
    const auto* dims = mxGetDimensions(image);  // signed in Octave's MEX interface
    if (!(dimensions == 2 || (dimensions == 3 && static_cast<std::uint64_t>(dims[2]) == 3))) {
        std::ostringstream text;
        text << "image should be H-by-W-by-3 (colour) or H-by-W (grey); it is ";
        for (std::size_t q = 0; q < dimensions; ++q)
            text << (q > 0 ? "-by-" : "") << static_cast<std::uint64_t>(dims[q]);
        text << "." << std::endl;
        inputs::reject(inputs::reason::size, text.str());
    }
    const mxClassID classid = mxGetClassID(image);
    const bool arrayOfValues =
        isNumericClass(classid) || classid == mxLOGICAL_CLASS || classid == mxCHAR_CLASS;
    if (mxIsSparse(image) || mxIsComplex(image) || !arrayOfValues)
        inputs::reject(inputs::reason::classId,
                       "image should be a real dense array of class uint8, uint16, single or double.\n");
    if (classid != mxUINT8_CLASS && classid != mxUINT16_CLASS && classid != mxSINGLE_CLASS &&
        classid != mxDOUBLE_CLASS)
        inputs::reject(inputs::reason::classId,
                       std::string("image should be of class uint8, uint16, single or double; it is ") +
                           className(classid) + ".\n");
    Image read;
    read.H = static_cast<std::size_t>(dims[0]);
    read.W = static_cast<std::size_t>(dims[1]);
    read.grey = dimensions == 2;
    read.classid = classid;
    // The graph's limits: three planes of values addressed by 32-bit positions (checked
    // before any value is read).
    const std::uint64_t H = read.H, W = read.W;
    if (H > INT_MAX || W > INT_MAX || 3 * H * W > INT_MAX)
        inputs::reject(inputs::reason::size, pixelEntry::imageTooLargeMessage(image, {H, W, true}));
    if (classid == mxSINGLE_CLASS || classid == mxDOUBLE_CLASS) {
        const std::size_t count = mxGetNumberOfElements(image);
        bool inside = true;
        for (std::size_t p0 = 0; p0 < count && inside; p0 += 65536) {
            const std::size_t end = std::min(count, p0 + 65536);
            bool all = true;
            if (classid == mxSINGLE_CLASS) {
                const float* values = static_cast<const float*>(mxGetData(image));
                for (std::size_t p = p0; p < end; ++p) all &= values[p] >= 0.0f && values[p] <= 1.0f;
            } else {
                const double* values = mxGetPr(image);
                for (std::size_t p = p0; p < end; ++p) all &= values[p] >= 0.0 && values[p] <= 1.0;
            }
            inside = all;
            if ((p0 & 0xffffff) == 0) pollInterrupt();
        }
        if (!inside)
            rejectValue(std::string("a ") + className(classid) +
                        " image should hold values in [0, 1] (as im2double gives them); it holds values "
                        "outside, or NaN. For values in 0..255 pass uint8(image) or image / 255.\n");
    }
    return read;
}

// The pixel values of 0..255 as three planes of H x W, column by column: uint16 times
// 255/65535, single and double times 255, a grey image's plane three times.
template <class T>
void fillPixels(double* pixels, const T* image, std::size_t planePixels, bool grey, double scale,
                const CoreWork& work) {
    for (std::size_t p = 0; p < 3; ++p) {
        const T* plane = image + (grey ? 0 : p * planePixels);
        double* out = pixels + p * planePixels;
        for (std::size_t q0 = 0; q0 < planePixels; q0 += 65536) {
            const std::size_t end = std::min(planePixels, q0 + 65536);
            for (std::size_t q = q0; q < end; ++q) out[q] = static_cast<double>(plane[q]) * scale;
            work.pollStop();
        }
    }
}

// The features of every pixel: uint8 colour images are read as they are; the others
// through their values of 0..255.
void makeFeatures(double* features, const mxArray* array, const Image& image, const CoreWork& work) {
    const int L = static_cast<int>(image.H), M = static_cast<int>(image.W);
    const std::size_t n = image.H * image.W;
    const void* data = mxGetData(array);
    if (image.classid == mxUINT8_CLASS && !image.grey)
        return affinity::fillFeatures(features, static_cast<const std::uint8_t*>(data), L, M, work);
    CoreBuffer<double> pixels(work, 3 * n);
    switch (image.classid) {
        case mxUINT8_CLASS:
            fillPixels(pixels.data(), static_cast<const std::uint8_t*>(data), n, image.grey, 1.0, work);
            break;
        case mxUINT16_CLASS:
            fillPixels(pixels.data(), static_cast<const std::uint16_t*>(data), n, image.grey, 255.0 / 65535.0,
                       work);
            break;
        case mxSINGLE_CLASS:
            fillPixels(pixels.data(), static_cast<const float*>(data), n, image.grey, 255.0, work);
            break;
        default:
            fillPixels(pixels.data(), static_cast<const double*>(data), n, image.grey, 255.0, work);
            break;
    }
    affinity::fillFeatures(features, pixels.data(), L, M, work);
}

}  // namespace

void mexFunction(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[]) {
    inputs::requireCounts(nlhs, nrhs, 2);
    const Settings settings = readOptions(nrhs, prhs);
    const Image image = readImage(prhs[0]);
    const std::uint64_t n = static_cast<std::uint64_t>(image.H) * image.W;
    double kValue = 0.0;
    if (!numericScalar(prhs[1], &kValue) || !(kValue >= 1.0 && kValue <= static_cast<double>(n)) ||
        kValue != std::floor(kValue)) {
        std::ostringstream text;
        text << "k should be a whole number from 1 to the number of pixels, " << n << "." << std::endl;
        rejectValue(text.str());
    }
    const std::size_t k = static_cast<std::size_t>(kValue);
    const int L = static_cast<int>(image.H), M = static_cast<int>(image.W);
    const int R = affinity::windowRadius(static_cast<int>(std::min<double>(settings.radius, INT_MAX)), L, M);
    const CoreWork work = checkedHostWork();
    const affinity::Options graphOptions = pixelEntry::options();

    spectral::Options solve;
    solve.k = k;
    solve.tolerance = settings.tolerance;
    solve.maxIterations = maxIterations;
    solve.imageRows = image.H;
    solve.imageColumns = image.W;

    // Memory for the whole job: the outputs; the graph's features, plan and scratch,
    // its column starts and degrees; the embedding and the solver's and k-means' work
    // space. The graph's values are counted once the count is known.
    affinity::FeatureGrid grid;
    grid.rows = L;
    grid.columns = M;
    const bool embeddingOut = nlhs >= 2;
    const std::uint64_t outputs =
        callMemory::plus(callMemory::arrayBytes(n, 1, sizeof(double)),
                         embeddingOut ? callMemory::arrayBytes(n, k, sizeof(double)) : 0);
    std::uint64_t graphScratch = callMemory::arrayBytes(n + 1, 2, sizeof(double));  // starts, degrees
    if (R > 0)
        graphScratch = callMemory::plus(
            graphScratch,
            callMemory::plus(callMemory::plus(pixelEntry::featureBytes({L, M}),
                                              callMemory::arrayBytes(3 * n, 1, sizeof(double))),
                             callMemory::plus(affinity::planBytes(grid, R, affinity::Order::pixelIndex),
                                              affinity::columnScratchBytes(grid, R, true, true))));
    auto jobScratch = [&](std::uint64_t values) {
        std::uint64_t bytes = callMemory::plus(graphScratch, callMemory::times(values, 2 * sizeof(double)));
        bytes = callMemory::plus(bytes, spectral::workBytes(n, values, solve));
        bytes = callMemory::plus(bytes, segments::workBytes(n, k));
        return callMemory::plus(bytes, embeddingOut ? 0 : callMemory::arrayBytes(n, k, sizeof(double)));
    };
    callMemory::requireRoom(outputs, jobScratch(0));

    CoreBuffer<std::size_t> starts(work, n + 1), rows;
    CoreBuffer<double> values, degrees(work, n);
    for (std::uint64_t c = 0; c <= n; ++c) starts[c] = 0;
    affinity::Columns columns;
    columns.starts = starts.data();
    columns.degrees = degrees.data();
    if (R > 0) {
        CoreBuffer<double> features(work, affinity::featureValues(image.H, image.W));
        makeFeatures(features.data(), prhs[0], image, work);
        grid.values = features.data();
        const std::uint64_t room = callMemory::available();
        const std::int64_t limit = static_cast<std::int64_t>(std::min<std::uint64_t>(
            room / (2 * sizeof(double)), std::numeric_limits<std::int64_t>::max() / 64));
        const affinity::Plan plan =
            affinity::planPairs(grid, R, affinity::Order::pixelIndex, limit, graphOptions, work);
        if (plan.overLimit && !plan.everyPairKept) pixelEntry::rejectOverLimit(limit, room);
        callMemory::requireRoom(outputs, jobScratch(static_cast<std::uint64_t>(plan.count)));
        rows = CoreBuffer<std::size_t>(work, static_cast<std::size_t>(plan.count));
        values = CoreBuffer<double>(work, static_cast<std::size_t>(plan.count));
        columns.rows = rows.data();
        columns.values = values.data();
        columns.normalized = true;
        affinity::fillColumns(grid, plan, columns, graphOptions, work);
    }
    degrees = CoreBuffer<double>();

    spectral::SparseSymmetric N;
    N.n = n;
    N.columnStart = starts.data();
    N.rowIndex = rows.data();
    N.value = values.data();
    CoreBuffer<double> embeddingScratch, lambda(work, k), residual(work, k);
    double* V = nullptr;
    if (embeddingOut) {
        plhs[1] = mxCreateUninitNumericMatrix(n, k, mxDOUBLE_CLASS, mxREAL);
        V = mxGetPr(plhs[1]);
    } else {
        embeddingScratch = CoreBuffer<double>(work, n * k);
        V = embeddingScratch.data();
    }
    const spectral::Outcome outcome =
        spectral::leadingEigenpairs(N, solve, V, lambda.data(), residual.data(), work);
    if (!outcome.converged) {
        std::ostringstream text;
        text.precision(3);
        text << "the embedding did not converge in " << outcome.iterations
             << " iterations: the largest relative residual is " << outcome.worstResidual
             << ", above the tolerance " << solve.tolerance << ". Raise 'Tolerance'." << std::endl;
        inputs::reject("notConverged", text.str());
    }
    starts = CoreBuffer<std::size_t>();
    rows = CoreBuffer<std::size_t>();
    values = CoreBuffer<double>();

    plhs[0] = mxCreateUninitNumericMatrix(image.H, image.W, mxDOUBLE_CLASS, mxREAL);
    segments::kMeans(V, n, k, mxGetPr(plhs[0]), nullptr, segments::Options(), work);
}
