// [W, iterations, converged, accuracy, best] = linear_train(F, labels, C, settings):
// a linear SVM (squared hinge) or logistic regression by dual coordinate descent,
// one-against-rest, with C chosen by stratified k-fold cross-validation when asked.
// settings = [loss, bias, tolerance, maxIterations, seed, rows, folds].
#include "../chisq/sampleInputs.h"
#include "callMemory.h"
#include "coreWork.h"
#include "hostWork.h"
#include "inputs.h"
#include "linearSolver.h"
#include "mexhost.h"

#include <cmath>
#include <sstream>

// Checks the four inputs of a MATLAB call, describes them in the solver's host-free structures and
// hands them to linearSolver::train, which writes its results straight into the output arrays. The
// settings are read first, because their rows flag decides which dimension of F counts the
// samples; labels and folds are then held against that count. The memory needed is totalled before
// the first buffer is taken. Samples that are columns go on as they were read, while samples given
// as rows are first transposed into buffers that must live until train returns.
const inputs::Module inputs::thisModule = {"linear_train", 5, {"F", "labels", "C", "settings"}};

namespace {

using inputs::reject;
namespace reason = inputs::reason;

// The seven settings after checking. The solver part is passed to train unchanged; bias 0 means no
// bias feature, and folds is either 0 or at least 2, never 1.
struct Settings {
    linearSolver::Settings solver;
    double bias;
    std::uint64_t seed;
    bool rows;
    int folds;
};

// The argument carries on from the open parenthesis, so it has to start with the element number
// and a closing one: "2), the bias, ..." becomes "settings(2), the bias, ...".
std::string settingMessage(const char* what) { return std::string("settings(") + what + ".\n"; }

// The checks rely on reject not returning: the elements are read right after the count is tested,
// and the casts below are in range only because the bad values have already left.
Settings readSettings(const mxArray* const prhs[]) {
    const mxArray* array = prhs[3];
    if (!mxIsDouble(array) || !inputs::isRealDense(array))
        reject(reason::classId, "settings should be a real dense double vector.\n");
    if (mxGetNumberOfElements(array) != 7)
        reject(reason::size,
               "settings should have 7 elements: loss, bias, tolerance, maxIterations, seed, rows, folds.\n");
    const double* s = mxGetPr(array);
    Settings settings;
    if (s[0] != 0.0 && s[0] != 1.0)
        reject(reason::value, settingMessage("1), the loss, should be 0 (squared hinge) or 1 (logistic)"));
    settings.solver.loss = s[0] == 1.0 ? linearSolver::Loss::logistic : linearSolver::Loss::squaredHinge;
    // Written as a negated condition so that NaN, for which every comparison is false, is rejected
    // too. The range tests below have the same form.
    if (!(s[1] >= 0.0 && std::isfinite(s[1])))
        reject(reason::value, settingMessage("2), the bias, should be 0 or more and finite"));
    settings.bias = s[1];
    if (!(s[2] > 0.0 && std::isfinite(s[2])))
        reject(reason::value, settingMessage("3), the tolerance, should be above 0 and finite"));
    settings.solver.tolerance = s[2];
    // The upper limit is the largest 32-bit signed value, so the cast holds even where long has 32
    // bits.
    if (!(s[3] >= 1.0 && s[3] <= 2147483647.0 && s[3] == std::floor(s[3])))
        reject(reason::value,
               settingMessage("4), maxIterations, should be a whole number from 1 to 2147483647"));
    settings.solver.maxIterations = static_cast<long>(s[3]);
    // Up to 2^53 a double holds every whole number exactly, so different accepted seeds stay
    // different after the cast.
    if (!(s[4] >= 0.0 && s[4] <= 9007199254740992.0 && s[4] == std::floor(s[4])))
        reject(reason::value, settingMessage("5), the seed, should be a whole number from 0 to 2^53"));
    settings.seed = static_cast<std::uint64_t>(s[4]);
    if (s[5] != 0.0 && s[5] != 1.0)
        reject(reason::value, settingMessage("6) should be 0 (samples are columns) or 1 (rows)"));
    settings.rows = s[5] == 1.0;
    if (!(s[6] == 0.0 || (s[6] >= 2.0 && s[6] <= 2147483647.0 && s[6] == std::floor(s[6]))))
        reject(reason::value,
               settingMessage(
                   "7), the folds, should be 0 (no cross-validation) or a whole number of 2 or more"));
    settings.folds = static_cast<int>(s[6]);
    return settings;
}

// For a sparse F only the stored values come here; the zeros left out are finite anyway. One NaN
// would spread through the dot products into the weights.
void requireFinite(const double* values, std::size_t count) {
    for (std::size_t k = 0; k < count; ++k)
        if (!std::isfinite(values[k]))
            reject(reason::value, "F has a NaN or infinite value; features must be finite.\n");
}

}  // namespace

void mexFunction(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[]) {
    inputs::requireCounts(nlhs, nrhs, 4);
    const Settings settings = readSettings(prhs);
    const sampleColumns::Columns given = sampleColumns::readColumns(prhs, 0, false);
    // As given: n samples of d features.
    const int n = settings.rows ? given.d : given.n;
    const int d = settings.rows ? given.n : given.d;
    if (given.sparse)
        requireFinite(given.values, given.held());
    else
        requireFinite(given.full, given.held());

    const mxArray* labelArray = prhs[1];
    if (!mxIsDouble(labelArray) || !inputs::isRealDense(labelArray))
        reject(reason::classId, "labels should be a real dense double vector of class numbers.\n");
    if (mxGetNumberOfElements(labelArray) != static_cast<std::size_t>(n)) {
        std::ostringstream text;
        text << "labels has " << mxGetNumberOfElements(labelArray) << " elements for " << n
             << " samples in F." << std::endl;
        reject(reason::size, text.str());
    }
    const double* labels = mxGetPr(labelArray);
    int classes = 0;
    // A label above n is refused at once, since k classes with a sample each need k <= n. This
    // also bounds the cast to int and the size of the table of seen classes. With n = 0 the loop
    // does not run, classes stays 0 and the next test rejects the call.
    for (int i = 0; i < n; ++i) {
        if (!(labels[i] >= 1.0 && labels[i] <= static_cast<double>(n) && labels[i] == std::floor(labels[i])))
            reject(reason::value,
                   "labels should hold class numbers 1, 2, ..., k, each of them at least once.\n");
        if (labels[i] > classes) classes = static_cast<int>(labels[i]);
    }
    if (classes < 2) reject(reason::value, "labels name a single class; a classifier needs two or more.\n");

    const mxArray* costArray = prhs[2];
    if (!mxIsDouble(costArray) || !inputs::isRealDense(costArray))
        reject(reason::classId, "C should be a real dense double vector.\n");
    const std::size_t costCount = mxGetNumberOfElements(costArray);
    if (costCount == 0 || costCount > 100000) reject(reason::size, "C should hold 1 to 100000 values.\n");
    // Without folds train fits with costs[0] and would silently ignore the others. A single C with
    // folds is allowed and gets its accuracy measured.
    if (costCount > 1 && settings.folds == 0)
        reject(reason::value, "C holds several values: choosing one needs folds of 2 or more.\n");
    const double* costs = mxGetPr(costArray);
    for (std::size_t c = 0; c < costCount; ++c)
        if (!(costs[c] > 0.0 && std::isfinite(costs[c])))
            reject(reason::value, "C should be above 0 and finite.\n");
    // Folds are dealt by one running counter, so folds <= n gives each fold a sample. With 6 folds
    // for 5 samples, fold 5 would be empty and its accuracy 0/0, a NaN in the mean.
    if (settings.folds > n) {
        std::ostringstream text;
        text << "folds is " << settings.folds << " for " << n << " samples; at most one fold per sample."
             << std::endl;
        reject(reason::value, text.str());
    }

    // What the call holds: the outputs, the class numbers, the solver's scratch and, for
    // samples given as rows, their copy as columns.
    const int width = d + (settings.bias > 0.0 ? 1 : 0);
    const int problems = linearSolver::problemCount(classes);
    using callMemory::Bytes;
    // The solver's arrays, then the class numbers and the table of seen classes. With 8-byte
    // doubles and 4-byte ints, n = 1000 and 3 classes give 36000 + 4000 + 4 bytes.
    Bytes scratch =
        callMemory::plus(linearSolver::scratchBytes(n), Bytes(n) * sizeof(int) + Bytes(classes) + 1);
    if (settings.folds >= 2)  // the weights of one C and fold at a time
        scratch = callMemory::plus(scratch, callMemory::arrayBytes(width, problems, sizeof(double)));
    if (settings.rows)
        scratch = callMemory::plus(
            scratch, given.sparse ? callMemory::times(Bytes(given.held()), sizeof(double) + sizeof(mwIndex)) +
                                        (Bytes(n) + 1) * sizeof(mwIndex)
                                  : callMemory::arrayBytes(n, d, sizeof(double)));
    // Weights, then iterations and converged (one per problem each), two accuracy values per C and
    // the single best. With 3 problems and 4 values of C, the part after the weights is 6 + 8 + 1
    // = 15 doubles.
    const Bytes outputs =
        callMemory::plus(callMemory::arrayBytes(width, problems, sizeof(double)),
                         (Bytes(2) * Bytes(problems) + Bytes(2) * costCount + 1) * sizeof(double));
    callMemory::requireRoom(outputs, scratch);

    const CoreWork work = hostWork();
    {
        // Every class from 1 to k has a sample (so k <= n).
        CoreBuffer<char> seen(work, static_cast<std::size_t>(classes) + 1);
        for (int c = 0; c <= classes; ++c) seen[c] = 0;
        for (int i = 0; i < n; ++i) seen[static_cast<int>(labels[i])] = 1;
        for (int c = 1; c <= classes; ++c)
            if (!seen[c])
                reject(reason::value,
                       "labels should hold class numbers 1, 2, ..., k, each of them at least once.\n");
    }

    // Uninitialised storage is enough, as each fit zeroes its column of weights before using it.
    plhs[0] = mxCreateUninitNumericMatrix(width, problems, mxDOUBLE_CLASS, mxREAL);
    // Outputs that were not asked for go to scratch: the layer has no call to free an array.
    const bool folding = settings.folds >= 2;
    // Laid out as iterations, converged, accuracy: with 3 problems and 2 values of C they start at
    // 0, 3 and 6 of 10 doubles.
    CoreBuffer<double> unasked(work, 2 * std::size_t(problems) + 2 * costCount);
    if (nlhs > 1) plhs[1] = mxCreateUninitNumericMatrix(1, problems, mxDOUBLE_CLASS, mxREAL);
    if (nlhs > 2) plhs[2] = mxCreateUninitNumericMatrix(1, problems, mxDOUBLE_CLASS, mxREAL);
    // Without cross-validation train writes no accuracy, so the output is an empty 0 x 0 matrix.
    if (nlhs > 3)
        plhs[3] =
            mxCreateUninitNumericMatrix(folding ? 2 : 0, folding ? costCount : 0, mxDOUBLE_CLASS, mxREAL);
    CoreBuffer<int> classOf(work, static_cast<std::size_t>(n));
    // The solver counts classes from 0. With two classes its positive class is 1, so a score above
    // 0 stands for label 2.
    for (int i = 0; i < n; ++i) classOf[i] = static_cast<int>(labels[i]) - 1;

    linearSolver::Samples<sampleColumns::Index> samples;
    samples.d = d;
    samples.n = n;
    samples.bias = settings.bias;
    // Declared outside the branches because samples keeps bare pointers into them, which train
    // reads.
    CoreBuffer<double> copy;
    CoreBuffer<sampleColumns::Index> copyRows, copyStarts;
    if (!settings.rows) {
        samples.full = given.full;
        samples.values = given.values;
        samples.rows = given.rows;
        samples.starts = given.starts;
    } else if (!given.sparse) {
        copy = CoreBuffer<double>(work, std::size_t(n) * std::size_t(d));
        linearSolver::transposeFull(given.full, n, d, copy.data());
        samples.full = copy.data();
    } else {
        copy = CoreBuffer<double>(work, given.held());
        copyRows = CoreBuffer<sampleColumns::Index>(work, given.held());
        copyStarts = CoreBuffer<sampleColumns::Index>(work, std::size_t(n) + 1);
        linearSolver::transposeSparse(given.rows, given.starts, given.values, n, d, copyStarts.data(),
                                      copyRows.data(), copy.data());
        samples.values = copy.data();
        samples.rows = copyRows.data();
        samples.starts = copyStarts.data();
    }
    static const double none = 0.0;  // a full F without features may come without data
    // The solver takes a null full pointer to mean sparse and would then read starts, null here as
    // well. Any non-null address selects the full path, which reads no feature when d = 0.
    if (samples.full == nullptr && samples.starts == nullptr) samples.full = &none;

    linearSolver::Request request;
    request.settings = settings.solver;
    request.costs = costs;
    request.costCount = static_cast<int>(costCount);
    request.folds = settings.folds;
    request.seed = settings.seed;
    request.classOf = classOf.data();
    request.classes = classes;
    linearSolver::Results results;
    results.weights = mxGetPr(plhs[0]);
    results.iterations = nlhs > 1 ? mxGetPr(plhs[1]) : unasked.data();
    results.converged = nlhs > 2 ? mxGetPr(plhs[2]) : unasked.data() + problems;
    // A null pointer is fine without folds, since train touches accuracy only when
    // cross-validating.
    results.accuracy = !folding ? nullptr : nlhs > 3 ? mxGetPr(plhs[3]) : unasked.data() + 2 * problems;
    linearSolver::train(samples, request, results, work);

    if (nlhs > 4) {
        plhs[4] = mxCreateUninitNumericMatrix(1, 1, mxDOUBLE_CLASS, mxREAL);
        // From the solver's 0-based index to MATLAB's 1-based one; without cross-validation the
        // result is 1.
        mxGetPr(plhs[4])[0] = results.best + 1;
    }
}
