// [V, lambda, residual, products] = spectralEmbedding(N, k, name, value, ...): the k
// leading eigenpairs of a sparse symmetric matrix. The entry reads and checks the
// inputs, checks memory, creates the outputs and runs the host-free core
// (eigenCore.h) with the host's allocator and Ctrl-C poll.
#include "callMemory.h"
#include "coreWork.h"
#include "hostWork.h"
#include "inputs.h"
#include "mexhost.h"
#include "eigenCore.h"

#include <algorithm>
#include <cctype>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <sstream>
#include <string>

// Turns a host call into one eigenpair solve, refusing bad input before any costly work starts.
// The arguments are checked and gathered into a spectral::Options, and the sparse arrays of N are
// then borrowed as a SparseSymmetric view. The memory check comes before the scan for symmetry and
// finite values, and only a matrix that passes the scan reaches the solver, which writes V
// straight into the first output. Later steps rely on the earlier checks, so a refusal through
// inputs::reject must not return. One CoreWork serves both the scan and the solve.
const inputs::Module inputs::thisModule = {"spectralEmbedding", 4, {"N", "k"}};

namespace {

// A relative residual, used when no 'Tolerance' is given; it lies within the range above 0 and
// below 1 that the option must keep.
constexpr double defaultTolerance = 1e-4;
constexpr int defaultMaxIterations = 300;

// Compares whole names without regard to case. The unsigned char casts matter: tolower is
// undefined for the negative values that bytes above 127 take where char is signed.
bool sameName(const char* a, const char* b) {
    for (; *a && *b; ++a, ++b)
        if (std::tolower(static_cast<unsigned char>(*a)) != std::tolower(static_cast<unsigned char>(*b)))
            return false;
    // True only when both strings end together: "Tol" against "Tolerance" stops at the terminator
    // against 'e' and gives false, so abbreviations do not match.
    return *a == *b;
}

[[noreturn]] void rejectValue(const std::string& message) { inputs::reject(inputs::reason::value, message); }

// A real dense double scalar option.
double optionScalar(const mxArray* value, const char* name) {
    // Type and count are checked before the data is read as a double. The value itself is not
    // judged here: NaN passes, so callers must test it in a form that NaN fails.
    if (!mxIsDouble(value) || !inputs::isRealDense(value) || mxGetNumberOfElements(value) != 1)
        inputs::reject(inputs::reason::classId,
                       std::string("'") + name + "' should be a real double scalar.\n");
    return mxGetPr(value)[0];
}

// The bits of a double, to compare values exactly (NaNs and signed zeros included).
std::uint64_t bitsOf(double value) {
    std::uint64_t bits;
    // Copying the bytes is the defined way to read a double as an integer; a pointer cast would
    // break the aliasing rules.
    std::memcpy(&bits, &value, sizeof bits);
    return bits;
}

// Whether every stored value of N is finite (its exponent bits not all set).
bool allFinite(std::size_t stored, const double* pr) {
    // The 11 exponent bits of an IEEE double. Inf and NaN have them all set, while 1.0
    // (0x3ff0000000000000) does not.
    constexpr std::uint64_t exponent = 0x7ff0000000000000ULL;
    // Findings are gathered with OR inside a block and tested once after it, which keeps the inner
    // loop free of branches and still stops within 65536 values of a bad one.
    for (std::size_t p0 = 0; p0 < stored; p0 += 65536) {
        const std::size_t end = std::min(stored, p0 + 65536);
        std::uint64_t infinite = 0;
        for (std::size_t p = p0; p < end; ++p) infinite |= (bitsOf(pr[p]) & exponent) == exponent;
        if (infinite) return false;
        // Here p0 is a multiple of 65536, so this polls at the first block and then once every 256
        // blocks (16777216 values).
        if ((p0 & 0xffffff) == 0) pollInterrupt();
    }
    return true;
}

}  // namespace

void mexFunction(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[]) {
    inputs::requireCounts(nlhs, nrhs, 2);
    const mxArray* N = prhs[0];
    if (!mxIsSparse(N) || !mxIsDouble(N) || mxIsComplex(N))
        inputs::reject(inputs::reason::classId, "N should be a real sparse double matrix (use sparse(N)).\n");
    const std::size_t n = mxGetM(N);
    if (mxGetN(N) != n || mxGetNumberOfDimensions(N) != 2) {
        std::ostringstream text;
        text << "N should be square; it has " << n << " rows and " << mxGetN(N) << " columns." << std::endl;
        inputs::reject(inputs::reason::size, text.str());
    }
    inputs::requireRealDenseDouble(prhs, 1);
    if (mxGetNumberOfElements(prhs[1]) != 1) rejectValue("k should be a scalar: the number of eigenpairs.\n");
    const double kValue = mxGetPr(prhs[1])[0];
    // Written as a negated conjunction so that NaN, which fails every comparison, is refused too.
    // The range also makes the cast to size_t below well defined; k = 0 is accepted.
    if (!(kValue >= 0.0 && kValue <= static_cast<double>(n) && std::floor(kValue) == kValue)) {
        std::ostringstream text;
        text << "k should be a whole number from 0 to the size of N, " << n << "." << std::endl;
        rejectValue(text.str());
    }
    spectral::Options options;
    options.k = static_cast<std::size_t>(kValue);
    options.tolerance = defaultTolerance;
    options.maxIterations = defaultMaxIterations;
    // An even count guarantees that prhs[position + 1] exists for every name in the loop. A name
    // given twice is accepted, and the last value wins.
    if ((nrhs - 2) % 2 != 0)
        rejectValue(
            "options come in pairs: 'Tolerance', 'MaxIterations' or 'ImageSize', each with its value.\n");
    for (int position = 2; position < nrhs; position += 2) {
        // Holds 31 characters and the terminator; longer text is refused before it is copied.
        char name[32];
        if (mxGetClassID(prhs[position]) != mxCHAR_CLASS ||
            mxGetNumberOfElements(prhs[position]) >= sizeof name ||
            mxGetString_730(prhs[position], name, sizeof name) != 0)
            rejectValue("option names are 'Tolerance', 'MaxIterations' and 'ImageSize', given as text.\n");
        const mxArray* value = prhs[position + 1];
        if (sameName(name, "Tolerance")) {
            const double tolerance = optionScalar(value, "Tolerance");
            if (!(tolerance > 0.0 && tolerance < 1.0))
                rejectValue("'Tolerance' should be a number above 0 and below 1 (a relative residual).\n");
            options.tolerance = tolerance;
        } else if (sameName(name, "MaxIterations")) {
            const double most = optionScalar(value, "MaxIterations");
            // The upper bound keeps the cast to int defined, and Inf fails it.
            if (!(most >= 1.0 && most <= INT_MAX && std::floor(most) == most))
                rejectValue("'MaxIterations' should be a whole number from 1 to 2147483647.\n");
            options.maxIterations = static_cast<int>(most);
        } else if (sameName(name, "ImageSize")) {
            if (!mxIsDouble(value) || !inputs::isRealDense(value) || mxGetNumberOfElements(value) != 2)
                inputs::reject(inputs::reason::classId,
                               "'ImageSize' should be a real double pair [rows, columns].\n");
            const double rows = mxGetPr(value)[0], columns = mxGetPr(value)[1];
            // For n = 12, [3, 4] and [4, 3] both pass, but [5, 2] does not. When n = 0 every pair
            // is refused, since both sides must be at least 1.
            if (!(rows >= 1.0 && columns >= 1.0 && std::floor(rows) == rows &&
                  std::floor(columns) == columns && rows * columns == static_cast<double>(n))) {
                std::ostringstream text;
                text << "'ImageSize' should be [rows, columns] of the image whose pixels N links: rows * "
                        "columns "
                        "should be the size of N, "
                     << n << "." << std::endl;
                inputs::reject(inputs::reason::size, text.str());
            }
            options.imageRows = static_cast<std::size_t>(rows);
            options.imageColumns = static_cast<std::size_t>(columns);
        } else {
            rejectValue(std::string("unknown option '") + name +
                        "': the options are 'Tolerance', 'MaxIterations' and 'ImageSize'.\n");
        }
    }

    // The host's index type is as wide as size_t (signed in Octave's MEX interface): its
    // values, never negative here, are read as the unsigned type of the same width.
    static_assert(sizeof(mwIndex) == sizeof(std::size_t), "sparse indices as wide as size_t");
    const std::size_t* jc = reinterpret_cast<const std::size_t*>(mxGetJc_730(N));
    const std::size_t* ir = reinterpret_cast<const std::size_t*>(mxGetIr_730(N));
    const double* pr = mxGetPr(N);
    // The column starts have n + 1 entries, the last being the number of stored values: {0, 2, 3,
    // 5} for n = 3 means 5.
    const std::size_t stored = jc[n];
    spectral::SparseSymmetric A;
    A.n = n;
    A.columnStart = jc;
    A.rowIndex = ir;
    A.value = pr;

    // A call without output arguments may still return plhs[0], so at least one slot is counted.
    const int slots = std::max(nlhs, 1);
    // V and the two k-vectors, counted whatever nlhs is: n = 1000 and k = 4 give 4000 and 8
    // doubles.
    const std::uint64_t outputs = callMemory::plus(callMemory::arrayBytes(n, options.k, sizeof(double)),
                                                   callMemory::arrayBytes(options.k, 2, sizeof(double)));
    // Beside the solve's scratch, the scan's findings: a few words a block of columns.
    callMemory::requireRoom(outputs, callMemory::plus(spectral::workBytes(n, stored, options),
                                                      callMemory::arrayBytes(n / spectral::chunkRows + 1, 4,
                                                                             sizeof(std::size_t))));
    const CoreWork work = checkedHostWork();
    {
        spectral::Stored found;
        {
            // This scope destroys the scan's team before a refusal can leave the function and
            // before the solver starts.
            threads::Team team(threads::forWork((n + spectral::chunkRows - 1) / spectral::chunkRows,
                                                stored >= spectral::scanThreadsFrom),
                               work);
            found = spectral::scanSymmetric(A, team, work);
        }
        // A scan that stopped early has not seen every value: NaN and Inf are named first.
        if (found == spectral::Stored::notSymmetric && !allFinite(stored, pr))
            found = spectral::Stored::notFinite;
        if (found == spectral::Stored::notFinite)
            rejectValue("N should hold finite values; it holds NaN or Inf.\n");
        if (found == spectral::Stored::notSymmetric)
            rejectValue(
                "N should be symmetric to the bit, as pixelGraph(image, radius, 'normalized') gives it; "
                "for a matrix symmetric up to rounding, pass (N + N') / 2.\n");
    }

    plhs[0] = mxCreateUninitNumericMatrix(n, options.k, mxDOUBLE_CLASS, mxREAL);
    double* V = mxGetPr(plhs[0]);
    // The extra element keeps the request above zero bytes when k = 0. The host frees mxCalloc
    // memory when a call ends in an error, so the refusal below need not free it.
    double* lambda = static_cast<double*>(mxCalloc(options.k + 1, sizeof(double)));
    double* residual = static_cast<double*>(mxCalloc(options.k + 1, sizeof(double)));

    const spectral::Outcome outcome = spectral::leadingEigenpairs(A, options, V, lambda, residual, work);
    // Without convergence the call ends in an error, so unconverged pairs are never returned.
    if (!outcome.converged) {
        std::ostringstream text;
        text.precision(3);
        text << "spectralEmbedding did not converge in " << outcome.iterations
             << " iterations: the largest relative residual is " << outcome.worstResidual
             << ", above the tolerance " << options.tolerance << ". Raise 'MaxIterations' or 'Tolerance'."
             << std::endl;
        inputs::reject("notConverged", text.str());
    }
    const double* columns[2] = {lambda, residual};
    // Slot 1 gets lambda and slot 2 the residuals, each only if asked for: with two outputs the
    // loop runs once.
    for (int slot = 1; slot < 3 && slot < slots; ++slot) {
        plhs[slot] = mxCreateUninitNumericMatrix(options.k, 1, mxDOUBLE_CLASS, mxREAL);
        double* out = mxGetPr(plhs[slot]);
        for (std::size_t q = 0; q < options.k; ++q) out[q] = columns[slot - 1][q];
    }
    mxFree(lambda);
    mxFree(residual);
    if (slots > 3) {
        plhs[3] = mxCreateUninitNumericMatrix(1, 1, mxDOUBLE_CLASS, mxREAL);
        mxGetPr(plhs[3])[0] = outcome.products;
    }
}
