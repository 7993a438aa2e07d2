// Random calls of every module through the stand-in host, built with AddressSanitizer
// and UBSan. Each call is made from a seed and its index alone, so any call can be
// made again on its own:
//
//   fuzz_modules [--seed S] [--calls N] [--seconds T] [--module NAME] [--call I]
//
// Every call starts from arguments that a module accepts (its row of the table below)
// and most calls then get a few random changes: another class, complex or sparse
// storage, other shapes (empty, vector, matrix, 3-D, sizes past 32-bit positions as
// arrays without data), special scalars, the same array passed twice, other input and
// output counts. After each call the driver checks that
//   - the module returned or raised the host's error (or, in one call in ten, was
//     interrupted at one of its first polls), nothing else;
//   - no array or scratch block outlived the call;
//   - a rejected call changed no input, and an accepted one changed none but the first
//     input of an in-place module.
// A sanitizer report ends the process with abort(); the handler then prints the call.
#include "host.h"
#include "manifest.h"

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <cmath>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

using Rng = std::mt19937_64;
using Dims = std::vector<std::size_t>;

// ---- arguments ----

// One input of a call: an array of the driver's own, or the handle of an earlier input.
struct Input {
    host::Array array;
    int sameAs = -1;  // index of the earlier input passed again, or -1
    std::string description;
};

struct Call {
    int nlhs = 1;
    std::vector<Input> inputs;
};

const mxArray* handle(const Call& call, std::size_t k) {
    const Input& input = call.inputs[k];
    return input.sameAs >= 0 ? handle(call, static_cast<std::size_t>(input.sameAs)) : input.array.get();
}

std::vector<const mxArray*> handles(const Call& call) {
    std::vector<const mxArray*> list;
    for (std::size_t k = 0; k < call.inputs.size(); ++k) list.push_back(handle(call, k));
    return list;
}

std::string describe(const Call& call) {
    std::ostringstream text;
    text << "nlhs " << call.nlhs << ", inputs (";
    for (std::size_t k = 0; k < call.inputs.size(); ++k)
        text << (k ? "; " : "") << call.inputs[k].description;
    text << ")";
    return text.str();
}

const char* className(mxClassID classid) {
    static const char* const names[] = {"unknown", "cell",   "struct", "logical", "char",    "void",
                                        "double",  "single", "int8",   "uint8",   "int16",   "uint16",
                                        "int32",   "uint32", "int64",  "uint64",  "function"};
    return classid >= 0 && classid <= mxFUNCTION_CLASS ? names[classid] : "?";
}

std::string shapeText(const Dims& dims) {
    std::ostringstream text;
    for (std::size_t k = 0; k < dims.size(); ++k) text << (k ? "x" : "") << dims[k];
    return text.str();
}

std::size_t elementsOf(const Dims& dims) {
    std::size_t count = 1;
    for (std::size_t d : dims) count *= d;
    return count;
}

int below(Rng& rng, int bound) { return static_cast<int>(rng() % static_cast<std::uint64_t>(bound)); }

// Mostly small counts, now and then one past a few hundred or a block of 4096 rows.
std::size_t count(Rng& rng, int smallMax) {
    const int pick = below(rng, 100);
    if (pick < 90) return static_cast<std::size_t>(below(rng, smallMax + 1));
    if (pick < 98) return static_cast<std::size_t>(below(rng, 300));
    return static_cast<std::size_t>(4095 + below(rng, 3));
}

// Rows and columns, mostly small, with at most 20000 elements in all.
Dims matrix(Rng& rng, int smallRows, int smallCols) {
    const std::size_t rows = count(rng, smallRows);
    std::size_t cols = count(rng, smallCols);
    if (rows * cols > 20000) cols = 20000 / rows;
    return {rows, cols};
}

// Scalars that break careless conversions and comparisons.
double specialValue(Rng& rng) {
    static const double values[] = {std::numeric_limits<double>::quiet_NaN(),
                                    std::numeric_limits<double>::infinity(),
                                    -std::numeric_limits<double>::infinity(),
                                    -0.0,
                                    0.0,
                                    1.0,
                                    -1.0,
                                    2.5,
                                    -0.5,
                                    0.9999999999999999,
                                    1e-310,
                                    1e308,
                                    -1e308,
                                    2147483647.0,
                                    2147483647.5,
                                    2147483648.0,
                                    -2147483648.0,
                                    -2147483649.0,
                                    4294967299.0,
                                    1e9,
                                    4.5e15,
                                    9.3e18,
                                    1e30};
    return values[below(rng, sizeof values / sizeof values[0])];
}

// What the elements of a double or single array look like.
enum class Values { mixed, nonNegative, pixels, specials };

double randomValue(Rng& rng, Values kind) {
    switch (kind) {
        case Values::nonNegative:
            return below(rng, 8) == 0 ? 0.0 : std::uniform_real_distribution<double>(0, 4)(rng);
        case Values::pixels:
            return static_cast<double>(below(rng, 256));
        case Values::specials:
            if (below(rng, 4) == 0) return specialValue(rng);
            [[fallthrough]];
        case Values::mixed:
            break;
    }
    if (below(rng, 20) == 0) return 0.0;
    return std::ldexp(std::normal_distribution<double>(0, 1)(rng), below(rng, 41) - 20);
}

void fillBlock(void* block, std::size_t bytes, mxClassID classid, Rng& rng, Values kind) {
    if (!block || bytes == 0) return;
    if (classid == mxDOUBLE_CLASS) {
        auto* values = static_cast<double*>(block);
        for (std::size_t k = 0; k < bytes / sizeof(double); ++k) values[k] = randomValue(rng, kind);
    } else if (classid == mxSINGLE_CLASS) {
        auto* values = static_cast<float*>(block);
        for (std::size_t k = 0; k < bytes / sizeof(float); ++k)
            values[k] = static_cast<float>(randomValue(rng, kind));
    } else if (classid != mxCELL_CLASS && classid != mxSTRUCT_CLASS && classid != mxFUNCTION_CLASS) {
        auto* bytesOf = static_cast<unsigned char*>(block);  // handles stay null
        for (std::size_t k = 0; k < bytes; ++k) bytesOf[k] = static_cast<unsigned char>(rng());
    }
}

Input dense(mxClassID classid, const Dims& dims, Rng& rng, Values kind = Values::mixed,
            bool complex = false) {
    Input input;
    input.array = host::create(classid, dims, complex);
    fillBlock(mxGetPr(input.array.get()), host::storedBytes(input.array.get()), classid, rng, kind);
    if (complex)
        fillBlock(host::imagData(input.array.get()), host::storedBytes(input.array.get()), classid, rng,
                  kind);
    input.description = std::string(complex ? "complex " : "") + className(classid) + " " + shapeText(dims) +
                        (kind == Values::specials ? " with special values" : "");
    return input;
}

Input scalarInput(double value, mxClassID classid = mxDOUBLE_CLASS) {
    Input input;
    input.array = host::create(classid, {1, 1});
    if (classid == mxDOUBLE_CLASS)
        *host::data<double>(input.array.get()) = value;
    else if (classid == mxSINGLE_CLASS)
        *host::data<float>(input.array.get()) = static_cast<float>(value);
    else if (classid == mxINT32_CLASS)
        *host::data<std::int32_t>(input.array.get()) =
            std::isnan(value) ? 0 : static_cast<std::int32_t>(std::clamp(value, -2147483648.0, 2147483647.0));
    std::ostringstream text;
    text.precision(17);
    text << className(classid) << " scalar " << value;
    input.description = text.str();
    return input;
}

// Shapes past 32-bit element positions, or empty with a dimension past them: arrays of
// these sizes get no data block, and a module must never read one.
// A 32-bit build keeps those whose sizes and element count its host can hold.
const std::vector<Dims>& unbackedShapes() {
    static const std::vector<Dims> shapes = [] {
        const std::uint64_t big = std::uint64_t(1) << 31, past32 = std::uint64_t(1) << 32;
        const std::vector<std::vector<std::uint64_t>> all = {
            {0, past32 + 3}, {big, 0},        {0, 65536, 65537}, {0, 3 * big},
            {0, 46341},      {0, big - 1},    {big - 1, 0},      {0, 3 * std::uint64_t(715827883)},
            {65536, 32769},  {1, past32 + 3}, {big, 1},          {46341, 46341},
            {2, big / 2, 2}, {3, big},        {past32, 2},       {1, 3 * std::uint64_t(715827883)},
            {0, big - 2},    {1, 0},
        };
        std::vector<Dims> held;
        for (const auto& dims : all) {
            std::uint64_t elements = 1;
            bool fits = true;
            for (std::uint64_t d : dims) {
                fits = fits && d <= SIZE_MAX;
                elements *= d;  // none of these products passes 2^64
            }
            if (fits && elements <= SIZE_MAX) held.emplace_back(dims.begin(), dims.end());
        }
        return held;
    }();
    return shapes;
}

Input unbacked(mxClassID classid, Rng& rng) {
    const Dims& dims =
        unbackedShapes()[static_cast<std::size_t>(below(rng, static_cast<int>(unbackedShapes().size())))];
    Input input;
    input.array = host::createUnbacked(classid, dims);
    input.description = std::string("unbacked ") + className(classid) + " " + shapeText(dims);
    return input;
}

// A sparse matrix with a random structure: mostly one the host could hold (rows rising
// within each column, column starts that never fall), now and then a broken one.
Input sparseInput(Rng& rng, std::size_t rows, std::size_t cols, mxClassID classid, bool complex,
                  Values kind) {
    const std::size_t cells = rows * cols;
    const std::size_t wanted =
        cells == 0 ? 0 : std::min<std::size_t>(cells, static_cast<std::size_t>(below(rng, 60)));
    const std::size_t capacity = wanted + static_cast<std::size_t>(below(rng, 3));
    Input input;
    input.array = host::createSparse(rows, cols, capacity, classid, complex);
    fillBlock(mxGetPr(input.array.get()), host::storedBytes(input.array.get()), classid, rng, kind);
    mwIndex* ir = mxGetIr_730(input.array.get());
    mwIndex* jc = mxGetJc_730(input.array.get());
    // Each cell is stored with the probability that gives about `wanted` values.
    std::size_t stored = 0;
    for (std::size_t j = 0; j < cols; ++j) {
        jc[j] = stored;
        for (std::size_t i = 0; i < rows && stored < wanted; ++i)
            if (rng() % cells < wanted) ir[stored++] = i;
    }
    jc[cols] = stored;
    std::string broken;
    if (below(rng, 12) == 0) {
        switch (below(rng, 3)) {
            case 0:
                if (stored)
                    ir[below(rng, static_cast<int>(stored))] = rows + static_cast<std::size_t>(below(rng, 3));
                broken = ", a row index past the end";
                break;
            case 1:
                jc[cols] = capacity + 1 + static_cast<std::size_t>(below(rng, 3));
                broken = ", column starts past its room";
                break;
            default:
                if (stored >= 2) std::swap(ir[0], ir[1]);
                broken = ", rows out of order";
                break;
        }
    }
    input.description = std::string("sparse ") + (complex ? "complex " : "") + className(classid) + " " +
                        std::to_string(rows) + "x" + std::to_string(cols) + " with " +
                        std::to_string(stored) + " of room for " + std::to_string(capacity) + broken;
    return input;
}

// An array of any class and shape, real or complex, dense or sparse.
Input anyArray(Rng& rng, bool mayBeUnbacked) {
    const int pickClass = below(rng, 10);
    const mxClassID classid = pickClass < 4   ? mxDOUBLE_CLASS
                              : pickClass < 6 ? mxSINGLE_CLASS
                                              : static_cast<mxClassID>(1 + below(rng, 16));
    if (mayBeUnbacked && below(rng, 8) == 0) return unbacked(classid, rng);

    Dims dims;
    switch (below(rng, 6)) {
        case 0:
            dims = {count(rng, 3) * static_cast<std::size_t>(below(rng, 2)), count(rng, 6)};
            break;  // often empty
        case 1:
            dims = {1, 1};
            break;
        case 2:
            dims = below(rng, 2) ? Dims{1, count(rng, 12)} : Dims{count(rng, 12), 1};
            break;
        case 3:
            dims = matrix(rng, 9, 9);
            break;
        case 4:
            dims = {count(rng, 5), count(rng, 5), count(rng, 4)};
            break;
        default:
            dims = {count(rng, 4), count(rng, 3), count(rng, 3), count(rng, 2)};
            break;
    }
    while (elementsOf(dims) > 20000) dims.back() /= 2;

    if ((classid == mxDOUBLE_CLASS || classid == mxLOGICAL_CLASS) && below(rng, 6) == 0) {
        const std::size_t rows = dims[0], cols = elementsOf(dims) / std::max<std::size_t>(rows, 1);
        const bool complex = classid == mxDOUBLE_CLASS && below(rng, 3) == 0;
        return sparseInput(rng, rows, cols, classid, complex, Values::mixed);
    }
    return dense(classid, dims, rng, below(rng, 3) ? Values::mixed : Values::specials, below(rng, 10) == 0);
}

// ---- the modules ----

// What the driver knows of a module: where it is, whether it updates its first input,
// which inputs it may read from however large they are (scalars read at their first
// element, vectors read at their first needed elements: these never get an array
// without data), and arguments it accepts.
struct ModuleEntry {
    std::string name;
    std::string path;
    bool inPlace;
    std::set<int> readAtAnySize;
    std::function<Call(Rng&)> accepted;
};

Call callOf(int nlhs, std::vector<Input> inputs) {
    Call call;
    call.nlhs = nlhs;
    call.inputs = std::move(inputs);
    return call;
}

std::vector<Input> inputsOf(Input a) {
    std::vector<Input> list;
    list.push_back(std::move(a));
    return list;
}
std::vector<Input> inputsOf(Input a, Input b) {
    std::vector<Input> list = inputsOf(std::move(a));
    list.push_back(std::move(b));
    return list;
}
std::vector<Input> inputsOf(Input a, Input b, Input c) {
    std::vector<Input> list = inputsOf(std::move(a), std::move(b));
    list.push_back(std::move(c));
    return list;
}

Values someValues(Rng& rng) { return below(rng, 4) ? Values::mixed : Values::specials; }

// A, and a vector x of at least max(M, N) elements.
Call outerUpdate(Rng& rng) {
    const Dims aDims = matrix(rng, 8, 8);
    const std::size_t M = aDims[0], N = aDims[1];
    const std::size_t length = std::max(M, N) + static_cast<std::size_t>(below(rng, 3));
    const Dims xDims = below(rng, 2) ? Dims{length, 1} : Dims{1, length};
    return callOf(0, inputsOf(dense(mxSINGLE_CLASS, {M, N}, rng, someValues(rng)),
                              dense(mxSINGLE_CLASS, xDims, rng, someValues(rng))));
}

// A with no more columns than rows, and x of exactly M x 1.
Call outerDowndate(Rng& rng) {
    const Dims aDims = matrix(rng, 8, 8);
    const std::size_t M = aDims[0], N = std::min(M, aDims[1]);
    return callOf(0, inputsOf(dense(mxSINGLE_CLASS, {M, N}, rng, someValues(rng)),
                              dense(mxSINGLE_CLASS, {M, 1}, rng, someValues(rng))));
}

Call arrayUpdate(Rng& rng) {
    const Dims shape = matrix(rng, 8, 4);
    const std::size_t M = shape[0], a = shape[1], b = 1 + static_cast<std::size_t>(below(rng, 3));
    const Dims aDims = below(rng, 3) ? Dims{M, a * b} : Dims{M, a, b};
    return callOf(0, inputsOf(dense(mxSINGLE_CLASS, aDims, rng, someValues(rng)),
                              dense(mxSINGLE_CLASS, {M, a * b}, rng, someValues(rng))));
}

Call scalarUpdate(Rng& rng) {
    const Dims aDims = matrix(rng, 8, 8);
    return callOf(0, inputsOf(dense(mxSINGLE_CLASS, aDims, rng, someValues(rng)),
                              below(rng, 3) ? scalarInput(randomValue(rng, Values::specials), mxSINGLE_CLASS)
                                            : dense(mxSINGLE_CLASS, {1, 1 + count(rng, 3)}, rng)));
}

// At most 300 samples: n^2 kernel entries of thousands of samples take seconds.
Input histograms(Rng& rng) {
    Dims dims = matrix(rng, 10, 14);
    dims[1] = std::min<std::size_t>(dims[1], 300);
    const Values kind = below(rng, 5) ? Values::nonNegative : Values::specials;
    if (below(rng, 4) == 0) return sparseInput(rng, dims[0], dims[1], mxDOUBLE_CLASS, false, kind);
    return dense(mxDOUBLE_CLASS, dims, rng, kind);
}

Input gamma(Rng& rng) {
    return scalarInput(below(rng, 4) ? std::uniform_real_distribution<double>(0, 2)(rng) : specialValue(rng));
}

// The kernel matrix of X, or the cross kernel with a Y of as many rows; now and then
// one side has no columns, or both have no rows, up to 2^31 - 1 columns (arrays
// without data, which the module must not read).
Call kernelMatrix(Rng& rng) {
    Call call = callOf(below(rng, 5) ? 1 : 0, inputsOf(histograms(rng), gamma(rng)));
    if (below(rng, 3)) return call;
    const std::size_t d = mxGetM(call.inputs[0].array.get());
    const std::size_t m = below(rng, 4) ? std::min<std::size_t>(count(rng, 14), 300) : 0;
    call.inputs.push_back(dense(mxDOUBLE_CLASS, {d, m}, rng, Values::nonNegative));
    if (below(rng, 4) == 0) {
        // One side without columns beside a side of up to 2^31 - 1 columns of 0 or 1 rows.
        const std::size_t rows = static_cast<std::size_t>(below(rng, 2));
        const std::size_t wide =
            below(rng, 2) ? (std::size_t(1) << 31) - 1 : (std::size_t(1) << 31) - 1 - below(rng, 70000);
        const int side = below(rng, 2) ? 0 : 2;
        Input empty = dense(mxDOUBLE_CLASS, {rows, 0}, rng);
        Input huge;
        huge.array = host::createUnbacked(mxDOUBLE_CLASS, {rows, wide});
        huge.description = "unbacked double " + std::to_string(rows) + "x" + std::to_string(wide);
        call.inputs[static_cast<std::size_t>(side)] = std::move(huge);
        call.inputs[static_cast<std::size_t>(2 - side)] = std::move(empty);
    }
    return call;
}

Call lowRank(Rng& rng, bool pair) {
    Input X = histograms(rng);
    const std::size_t d = mxGetM(X.array.get()), n = mxGetN(X.array.get());
    Call call = callOf(below(rng, 5), inputsOf(std::move(X), gamma(rng),
                                               scalarInput(below(rng, 2) ? 1e-6 : specialValue(rng))));
    // Ranks up to 40: a rank in the thousands costs seconds and adds nothing.
    const int ranks = static_cast<int>(std::min<std::size_t>(n, 40)) + 4;
    call.inputs.push_back(
        scalarInput(below(rng, 4) ? static_cast<double>(below(rng, ranks)) - 1 : specialValue(rng)));
    if (pair)
        call.inputs.push_back(scalarInput(
            below(rng, 4) ? static_cast<double>(below(rng, static_cast<int>(d) + 1)) : specialValue(rng)));
    // Now and then random pivots: 'random' as the host keeps text, and a seed.
    if (below(rng, 3) == 0) {
        Input rule;
        rule.array = host::create(mxCHAR_CLASS, {1, 6});
        const char* text = "random";
        for (int k = 0; k < 6; ++k)
            host::data<unsigned short>(rule.array.get())[k] = static_cast<unsigned short>(text[k]);
        rule.description = "'random'";
        call.inputs.push_back(std::move(rule));
        if (below(rng, 4))
            call.inputs.push_back(
                scalarInput(below(rng, 4) ? static_cast<double>(below(rng, 1000)) : specialValue(rng)));
    }
    return call;
}

// Y, X, gamma, G, P (and s): G's first column is often the kernel column of X(:, P)
// against X(:, P(1)), written from the definition, so that the factor's check passes
// and the substitution runs on whatever the rest of G holds.
Call extension(Rng& rng, bool pair) {
    Input X = histograms(rng);
    const std::size_t d = mxGetM(X.array.get()), n = mxGetN(X.array.get());
    // X's values as full(X) holds them, whether the generator made it sparse or not. A
    // sparse X the generator broke on purpose is read only within its storage: the
    // module refuses it whatever G holds.
    std::vector<double> values(d * n, 0.0);
    const double* stored = mxGetPr(X.array.get());
    if (mxIsSparse(X.array.get())) {
        const mwIndex* rows = mxGetIr_730(X.array.get());
        const mwIndex* starts = mxGetJc_730(X.array.get());
        const mwIndex capacity = mxGetNzmax_730(X.array.get());
        for (std::size_t j = 0; j < n; ++j)
            for (mwIndex k = starts[j]; k < starts[j + 1] && k < capacity; ++k)
                if (rows[k] < d) values[rows[k] + j * d] = stored[k];
    } else {
        std::copy(stored, stored + d * n, values.begin());
    }
    const double* x = values.data();
    Input Y = dense(mxDOUBLE_CLASS, {d, count(rng, 40)}, rng,
                    below(rng, 5) ? Values::nonNegative : Values::specials);
    const double g = below(rng, 4) ? std::uniform_real_distribution<double>(0, 2)(rng) : specialValue(rng);
    const int split = static_cast<int>(below(rng, static_cast<int>(d) + 1));
    Input G = dense(mxDOUBLE_CLASS, {n, count(rng, 12)}, rng,
                    below(rng, 4) ? Values::nonNegative : Values::specials);
    Input P = dense(mxDOUBLE_CLASS, below(rng, 2) ? Dims{1, n} : Dims{n, 1}, rng);
    double* order = mxGetPr(P.array.get());
    for (std::size_t i = 0; i < n; ++i) order[i] = static_cast<double>(i + 1);
    std::shuffle(order, order + n, rng);
    const auto distance = [&](std::size_t a, std::size_t b, std::size_t first, std::size_t end) {
        double sum = 0.0;
        for (std::size_t f = first; f < end; ++f) {
            const double u = x[f + a * d], v = x[f + b * d];
            const double q = u + v == 0.0 ? 1.0 : u + v;
            sum += (u - v) * (u - v) / q;
        }
        return sum;
    };
    if (n > 0 && mxGetN(G.array.get()) > 0 && below(rng, 3)) {
        double* column = mxGetPr(G.array.get());
        const std::size_t first = static_cast<std::size_t>(order[0]) - 1;
        for (std::size_t i = 0; i < n; ++i) {
            const std::size_t sample = static_cast<std::size_t>(order[i]) - 1;
            if (!pair) {
                column[i] = std::exp((-g) * distance(first, sample, 0, d));
            } else {
                const double k1 = std::exp((-g) * distance(first, sample, 0, split));
                const double k2 = std::exp((-g) * distance(first, sample, split, d));
                column[i] = (k2 + k1) * 0.5;
            }
        }
        column[0] = 1.0;
    }
    Call call = callOf(below(rng, 5) ? 1 : 0, inputsOf(std::move(Y), std::move(X), scalarInput(g)));
    call.inputs.push_back(std::move(G));
    call.inputs.push_back(std::move(P));
    if (pair) call.inputs.push_back(scalarInput(below(rng, 4) ? split : specialValue(rng)));
    return call;
}

Call affinity(Rng& rng) {
    const Dims grid = matrix(rng, 9, 27);
    const std::size_t M = grid[0], L = grid[1] / 3;
    const Dims dims =
        below(rng, 2) ? Dims{M, L, 3} : Dims{M, 3 * L + static_cast<std::size_t>(below(rng, 3))};
    const double radius = below(rng, 4) ? static_cast<double>(below(rng, 6)) - 1 : specialValue(rng);
    const Values values = below(rng, 5) ? Values::pixels : Values::specials;
    // Images come as imread gives them too: integer classes (random bytes) and single.
    static const mxClassID classes[] = {mxDOUBLE_CLASS, mxDOUBLE_CLASS, mxSINGLE_CLASS,
                                        mxUINT8_CLASS,  mxINT16_CLASS,  mxUINT64_CLASS};
    const mxClassID classid = classes[below(rng, sizeof classes / sizeof classes[0])];
    return callOf(below(rng, 5), inputsOf(dense(classid, dims, rng, values), scalarInput(radius)));
}

// pixelGraph takes the same images, and now and then the form 'normalized' (or a
// word it refuses).
Call graph(Rng& rng) {
    Call call = affinity(rng);
    call.nlhs = below(rng, 4);
    if (below(rng, 2)) {
        const char* word = below(rng, 5) ? "normalized" : "Laplacian";
        const std::size_t length = std::strlen(word);
        host::Array form = host::create(mxCHAR_CLASS, {1, length});
        for (std::size_t k = 0; k < length; ++k)
            static_cast<std::uint16_t*>(mxGetData(form.get()))[k] = word[k];
        call.inputs.push_back({std::move(form), -1, std::string("'") + word + "'"});
    }
    return call;
}

// A char row: an option name or a word a module refuses.
Input textInput(const char* word) {
    Input input;
    const std::size_t length = std::strlen(word);
    input.array = host::create(mxCHAR_CLASS, {1, length});
    for (std::size_t k = 0; k < length; ++k)
        static_cast<std::uint16_t*>(mxGetData(input.array.get()))[k] = word[k];
    input.description = std::string("'") + word + "'";
    return input;
}

// spectralEmbedding: a sparse symmetric matrix (now and then one that is not, or the
// normalised graph of a small picture), k up to a little past n, and options now and
// then: 'Tolerance', 'MaxIterations', 'ImageSize' (matching n or not) or a word it
// refuses.
Call spectral(Rng& rng) {
    const std::size_t n = count(rng, 30);
    std::vector<double> dense(n * n, 0.0);
    for (std::size_t j = 0; j < n; ++j)
        for (std::size_t i = 0; i <= j; ++i)
            if (below(rng, 4) == 0)
                dense[i + j * n] = dense[j + i * n] = static_cast<double>(below(rng, 200)) / 100.0 - 1.0;
    if (n > 1 && below(rng, 8) == 0) dense[1] = dense[1] + 0.5;  // not symmetric
    Input N;
    N.array = host::sparse(n, n, dense);
    N.description = "sparse symmetric " + std::to_string(n) + "x" + std::to_string(n);
    Call call =
        callOf(below(rng, 5),
               inputsOf(std::move(N), scalarInput(static_cast<double>(below(rng, static_cast<int>(n) + 3)))));
    switch (below(rng, 6)) {
        case 0:
            call.inputs.push_back(textInput("Tolerance"));
            call.inputs.push_back(scalarInput(below(rng, 3) ? 1e-6 : specialValue(rng)));
            break;
        case 1:
            call.inputs.push_back(textInput("MaxIterations"));
            call.inputs.push_back(scalarInput(static_cast<double>(below(rng, 4))));
            break;
        case 2: {
            call.inputs.push_back(textInput("ImageSize"));
            Input size;
            size.array = host::doubles(1, 2, {1.0, static_cast<double>(below(rng, 3) ? n : n + 1)});
            size.description = "[1, n]";
            call.inputs.push_back(std::move(size));
            break;
        }
        case 3:
            call.inputs.push_back(textInput("Colour"));
            break;
        default:
            break;
    }
    return call;
}

// pixelSegments: colour and grey images (now and then another shape) of the classes
// imread gives and a few it refuses, floating point ones mostly in [0, 1]; k up to a
// little past the pixels; now and then 'Radius', 'Tolerance' or a word it refuses. At
// most 2000 pixels, so that a call stays short.
Call segmentation(Rng& rng) {
    Dims grid = matrix(rng, 9, 12);
    if (grid[0] * grid[1] > 2000) grid[1] = 2000 / grid[0];
    const int shape = below(rng, 8);
    const Dims dims = shape < 4 ? Dims{grid[0], grid[1], 3} : shape < 7 ? grid : Dims{grid[0], grid[1], 2};
    static const mxClassID classes[] = {mxUINT8_CLASS,  mxUINT8_CLASS,  mxUINT16_CLASS,
                                        mxDOUBLE_CLASS, mxSINGLE_CLASS, mxINT16_CLASS};
    const mxClassID classid = classes[below(rng, sizeof classes / sizeof classes[0])];
    const bool unit = (classid == mxDOUBLE_CLASS || classid == mxSINGLE_CLASS) && below(rng, 5) != 0;
    Input image = dense(classid, dims, rng, unit ? Values::pixels : Values::specials);
    if (unit) {
        const std::size_t elements = elementsOf(dims);
        if (classid == mxDOUBLE_CLASS)
            for (std::size_t q = 0; q < elements; ++q) host::data<double>(image.array.get())[q] /= 255.0;
        else
            for (std::size_t q = 0; q < elements; ++q) host::data<float>(image.array.get())[q] /= 255.0f;
        image.description += " in [0, 1]";
    }
    const int pixels = static_cast<int>(grid[0] * grid[1]);
    const double k =
        below(rng, 5) ? static_cast<double>(below(rng, std::min(pixels, 8) + 2)) : specialValue(rng);
    Call call = callOf(below(rng, 4), inputsOf(std::move(image), scalarInput(k)));
    switch (below(rng, 6)) {
        case 0:
            call.inputs.push_back(textInput("Radius"));
            call.inputs.push_back(
                scalarInput(below(rng, 3) ? static_cast<double>(below(rng, 5)) : specialValue(rng)));
            break;
        case 1:
            call.inputs.push_back(textInput("tolerance"));
            call.inputs.push_back(scalarInput(below(rng, 3) ? 1e-2 : specialValue(rng)));
            break;
        case 2:
            call.inputs.push_back(textInput(below(rng, 2) ? "Sigma" : "Radius"));
            break;
        default:
            break;
    }
    return call;
}

mxClassID floating(Rng& rng) { return below(rng, 2) ? mxDOUBLE_CLASS : mxSINGLE_CLASS; }

Call rowNormalise(Rng& rng, mxClassID classid) {
    return callOf(1, inputsOf(dense(classid, matrix(rng, 9, 9), rng, someValues(rng))));
}

// A and B hold at least the elements of C, which gives the shape.
Call rowDots(Rng& rng, mxClassID classid) {
    const Dims dims = matrix(rng, 9, 9);
    const auto atLeast = [&](Rng& r) {
        return below(r, 4) ? dims : Dims{dims[0], dims[1] + static_cast<std::size_t>(below(r, 3))};
    };
    return callOf(1, inputsOf(dense(classid, atLeast(rng), rng, someValues(rng)),
                              dense(classid, atLeast(rng), rng, someValues(rng)),
                              dense(classid, dims, rng, someValues(rng))));
}

// linear_train: samples as columns or rows, full or sparse, labels 1..k, one C or a
// list with folds, settings [loss, bias, tolerance, maxIterations, seed, rows, folds]
// kept small so that a call stays short.
Call linearTrain(Rng& rng) {
    const std::size_t d = static_cast<std::size_t>(below(rng, 6)),
                      n = 1 + static_cast<std::size_t>(below(rng, 24));
    const bool rows = below(rng, 2) == 1;
    const std::size_t M = rows ? n : d, N = rows ? d : n;
    const Values kind = below(rng, 6) ? Values::mixed : Values::specials;
    Input F = below(rng, 3) ? dense(mxDOUBLE_CLASS, {M, N}, rng, kind)
                            : sparseInput(rng, M, N, mxDOUBLE_CLASS, false, kind);
    const int classes = 2 + below(rng, 3);
    Input labels = dense(mxDOUBLE_CLASS, {1, n}, rng);
    for (std::size_t i = 0; i < n; ++i)
        mxGetPr(labels.array.get())[i] = 1.0 + static_cast<double>(below(rng, classes));
    const int folds = below(rng, 3) ? 0 : 2 + below(rng, 4);
    Input C = dense(mxDOUBLE_CLASS, {1, folds ? 1 + static_cast<std::size_t>(below(rng, 3)) : 1}, rng,
                    Values::nonNegative);
    for (std::size_t c = 0; c < mxGetNumberOfElements(C.array.get()); ++c) mxGetPr(C.array.get())[c] += 0.01;
    Input settings = dense(mxDOUBLE_CLASS, {1, 7}, rng);
    const double values[7] = {static_cast<double>(below(rng, 2)),
                              static_cast<double>(below(rng, 2)),
                              1e-3,
                              static_cast<double>(1 + below(rng, 30)),
                              static_cast<double>(below(rng, 1000)),
                              rows ? 1.0 : 0.0,
                              static_cast<double>(folds)};
    std::copy(values, values + 7, mxGetPr(settings.array.get()));
    Call call = callOf(below(rng, 6), inputsOf(std::move(F), std::move(labels), std::move(C)));
    call.inputs.push_back(std::move(settings));
    return call;
}

// Each module's row, by its name in modules.txt: whether it updates its first input,
// the inputs it reads at any size, and the arguments it accepts. The driver calls
// every module of the manifest; one without a row here stops it.
struct Generator {
    bool inPlace;
    std::set<int> readAtAnySize;
    std::function<Call(Rng&)> accepted;
};

const std::map<std::string, Generator>& generators() {
    static const std::map<std::string, Generator> table = {
        {"ipOuterPlus", {true, {1}, outerUpdate}},
        {"ipOuterMinus", {true, {}, outerDowndate}},
        {"ipArrayPlus", {true, {}, arrayUpdate}},
        {"ipScalarPlus", {true, {1}, scalarUpdate}},
        {"hist_kernel", {false, {1}, kernelMatrix}},
        {"lrk_hist", {false, {1, 2, 3}, [](Rng& rng) { return lowRank(rng, false); }}},
        {"lrk_hist_pair", {false, {1, 2, 3, 4}, [](Rng& rng) { return lowRank(rng, true); }}},
        {"lrk_hist_extend", {false, {2}, [](Rng& rng) { return extension(rng, false); }}},
        {"lrk_hist_pair_extend", {false, {2, 5}, [](Rng& rng) { return extension(rng, true); }}},
        {"hist_distance",
         {false,
          {},
          [](Rng& rng) {
              Input X = histograms(rng);
              if (below(rng, 2)) return callOf(1, inputsOf(std::move(X)));
              const std::size_t d = mxGetM(X.array.get()), m = count(rng, 30);
              Input Y = below(rng, 4) == 0 ? sparseInput(rng, d, m, mxDOUBLE_CLASS, false, Values::specials)
                                           : dense(mxDOUBLE_CLASS, {d, m}, rng, someValues(rng));
              return callOf(1, inputsOf(std::move(X), std::move(Y)));
          }}},
        {"hist_gamma", {false, {}, [](Rng& rng) { return callOf(1, inputsOf(histograms(rng))); }}},
        {"hist_feature_map",
         {false,
          {1, 2},
          [](Rng& rng) {
              Call call = callOf(1, inputsOf(histograms(rng)));
              const int given = below(rng, 3);
              if (given >= 1) call.inputs.push_back(scalarInput(below(rng, 5)));
              if (given >= 2)
                  call.inputs.push_back(scalarInput(std::uniform_real_distribution<double>(0.05, 1)(rng)));
              return call;
          }}},
        {"pixelAffinity", {false, {1}, affinity}},
        {"pixelGraph", {false, {1}, graph}},
        {"spectralEmbedding", {false, {}, spectral}},
        {"pixelSegments", {false, {}, segmentation}},
        {"l2unit", {false, {}, [](Rng& rng) { return rowNormalise(rng, mxDOUBLE_CLASS); }}},
        {"l2unit_typed", {false, {}, [](Rng& rng) { return rowNormalise(rng, floating(rng)); }}},
        {"dotscale", {false, {0, 1}, [](Rng& rng) { return rowDots(rng, mxDOUBLE_CLASS); }}},
        {"dotscale_typed", {false, {0, 1}, [](Rng& rng) { return rowDots(rng, floating(rng)); }}},
        {"dotprobe", {false, {0, 1}, [](Rng& rng) { return rowDots(rng, mxDOUBLE_CLASS); }}},
        {"linear_train", {false, {}, linearTrain}},
    };
    return table;
}

std::vector<ModuleEntry> moduleTable() {
    std::vector<ModuleEntry> table;
    for (const ManifestModule& module : manifestModules()) {
        const auto found = generators().find(module.name);
        if (found == generators().end()) {
            std::fprintf(stderr, "fuzz_modules: %s (in %s) has no generator of arguments\n",
                         module.name.c_str(), MEX_MANIFEST);
            std::exit(2);
        }
        const Generator& g = found->second;
        table.push_back({module.name, module.path(), g.inPlace, g.readAtAnySize, g.accepted});
    }
    return table;
}

// ---- changes to accepted arguments ----

bool hasData(const Input& input) { return input.array && mxGetPr(input.array.get()) != nullptr; }

bool isUnbackedWithElements(const Call& call, std::size_t k) {
    const mxArray* array = handle(call, k);
    return mxGetPr(array) == nullptr && mxGetNumberOfElements(array) != 0;
}

void mutate(Call& call, const ModuleEntry& module, Rng& rng) {
    const auto mayBeUnbacked = [&](std::size_t k) {
        return module.readAtAnySize.count(static_cast<int>(k)) == 0;
    };
    const int changes = 1 + below(rng, 3);
    for (int change = 0; change < changes; ++change) {
        const std::size_t size = call.inputs.size();
        const std::size_t k = size ? static_cast<std::size_t>(below(rng, static_cast<int>(size))) : 0;
        switch (below(rng, 9)) {
            case 0:  // another output count
                call.nlhs = below(rng, 6);
                break;
            case 1:
            case 2:  // any array in place of one input
                if (size && call.inputs[k].sameAs < 0) call.inputs[k] = anyArray(rng, mayBeUnbacked(k));
                break;
            case 3:  // a special scalar, usually double
                if (size && call.inputs[k].sameAs < 0) {
                    const mxClassID classes[] = {mxDOUBLE_CLASS, mxDOUBLE_CLASS, mxDOUBLE_CLASS,
                                                 mxSINGLE_CLASS, mxINT32_CLASS};
                    call.inputs[k] = scalarInput(specialValue(rng), classes[below(rng, 5)]);
                }
                break;
            case 4:  // fewer inputs
                if (size) call.inputs.resize(static_cast<std::size_t>(below(rng, static_cast<int>(size))));
                break;
            case 5:  // more inputs
                call.inputs.push_back(anyArray(rng, true));
                break;
            case 6:  // the same array again
                if (size >= 2) {
                    const std::size_t j = static_cast<std::size_t>(below(rng, static_cast<int>(size)));
                    if (j == k || call.inputs[j].sameAs >= 0 || !hasData(call.inputs[j])) break;
                    if (!mayBeUnbacked(k) && isUnbackedWithElements(call, j)) break;
                    // Inputs that name input k stay valid only if it keeps its array.
                    bool named = false;
                    for (const Input& other : call.inputs)
                        named = named || other.sameAs == static_cast<int>(k);
                    if (named) break;
                    Input again;
                    again.sameAs = static_cast<int>(j);
                    again.description = "the same array as input " + std::to_string(j + 1);
                    call.inputs[k] = std::move(again);
                }
                break;
            case 7:  // one input with another shape, same class
                if (size && hasData(call.inputs[k]) && call.inputs[k].sameAs < 0) {
                    const mxClassID classid = mxGetClassID(call.inputs[k].array.get());
                    Dims dims = host::dims(call.inputs[k].array.get());
                    dims[static_cast<std::size_t>(below(rng, static_cast<int>(dims.size())))] += 1;
                    if (below(rng, 2)) std::swap(dims[0], dims[1]);
                    if (below(rng, 4) == 0) dims.push_back(static_cast<std::size_t>(below(rng, 3)));
                    if (elementsOf(dims) <= 20000) call.inputs[k] = dense(classid, dims, rng, Values::mixed);
                }
                break;
            default:  // any input count, all arrays random
                call.inputs.clear();
                for (int n = below(rng, 7); n > 0; --n)
                    call.inputs.push_back(anyArray(rng, mayBeUnbacked(call.inputs.size())));
                break;
        }
    }
    // An input that names a dropped one goes too.
    for (std::size_t k = 0; k < call.inputs.size(); ++k)
        if (call.inputs[k].sameAs >= static_cast<int>(call.inputs.size())) {
            call.inputs.resize(k);
            k = static_cast<std::size_t>(-1);
        }
    // Inputs read however large they are get arrays with data.
    for (std::size_t k = 0; k < call.inputs.size(); ++k)
        if (!mayBeUnbacked(k) && isUnbackedWithElements(call, k)) call.inputs[k] = scalarInput(1.0);
}

Call makeCall(const ModuleEntry& module, Rng& rng) {
    Call call = module.accepted(rng);
    if (below(rng, 100) >= 40) mutate(call, module, rng);
    return call;
}

// ---- running and checking a call ----

struct Snapshot {
    std::vector<unsigned char> real, imag;
    std::vector<mwIndex> rows, starts;  // of a sparse array
};

Snapshot snapshotOf(const mxArray* array) {
    Snapshot snapshot;
    const std::size_t bytes = host::storedBytes(array);
    const auto* real = reinterpret_cast<const unsigned char*>(mxGetPr(array));
    const auto* imag = static_cast<const unsigned char*>(host::imagData(array));
    if (real) snapshot.real.assign(real, real + bytes);
    if (imag) snapshot.imag.assign(imag, imag + bytes);
    if (mxIsSparse(array)) {
        const mwIndex* rows = mxGetIr_730(array);
        const mwIndex* starts = mxGetJc_730(array);
        snapshot.rows.assign(rows, rows + mxGetNzmax_730(array));
        snapshot.starts.assign(starts, starts + mxGetN(array) + 1);
    }
    return snapshot;
}

bool operator==(const Snapshot& a, const Snapshot& b) {
    return a.real == b.real && a.imag == b.imag && a.rows == b.rows && a.starts == b.starts;
}

// What the abort handler prints: the call under way.
std::string currentCall;

void printCurrentCall(int signal) {
    const char heading[] = "\nfuzz_modules: the call that ended the process:\n";
    ssize_t written = write(STDERR_FILENO, heading, sizeof heading - 1);
    written = write(STDERR_FILENO, currentCall.data(), currentCall.size());
    written = write(STDERR_FILENO, "\n", 1);
    (void)written;
    std::signal(signal, SIG_DFL);
    std::raise(signal);
}

struct Tally {
    std::size_t accepted = 0, rejected = 0;
    double seconds = 0;  // in the module's calls
};

struct Options {
    std::uint64_t seed = 1;
    std::uint64_t calls = 0;  // 0: no limit
    double seconds = 0;       // 0: no limit
    std::string module;       // empty: all
    long long only = -1;      // one call index alone
};

std::uint64_t callSeed(std::uint64_t seed, std::uint64_t index) {
    std::uint64_t z = seed * 0x9E3779B97F4A7C15ull + index + 1;  // splitmix64
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
}

// Makes call `index` and checks it; returns the failures found.
std::vector<std::string> runCall(const std::vector<ModuleEntry>& table, const Options& options,
                                 std::uint64_t index, std::map<std::string, Tally>& tally, bool verbose) {
    Rng rng(callSeed(options.seed, index));
    const ModuleEntry* chosen = &table[static_cast<std::size_t>(below(rng, static_cast<int>(table.size())))];
    if (!options.module.empty())
        for (const ModuleEntry& entry : table)
            if (entry.name == options.module) chosen = &entry;
    const ModuleEntry& module = *chosen;
    static std::map<std::string, std::unique_ptr<host::Module>> loaded;
    auto& file = loaded[module.name];
    if (!file) file = std::make_unique<host::Module>(module.path);

    const Call call = makeCall(module, rng);
    const std::vector<const mxArray*> inputs = handles(call);
    // One call in ten is interrupted at one of its first polls (if it polls that often):
    // it must then free everything as a rejected call does.
    const bool interrupting = below(rng, 10) == 0;
    const std::size_t interruptAt = static_cast<std::size_t>(below(rng, 20));
    std::ostringstream reproducer;
    reproducer << module.name << "(" << describe(call) << ")"
               << (interrupting ? ", interrupted at poll " + std::to_string(interruptAt + 1) : std::string())
               << "\n  again with: fuzz_modules --seed " << options.seed << " --call " << index
               << (options.module.empty() ? "" : " --module " + options.module);
    currentCall = reproducer.str();
    if (verbose) std::printf("%s\n", currentCall.c_str());

    std::vector<Snapshot> before;
    for (const mxArray* input : inputs) before.push_back(snapshotOf(input));
    const std::size_t arrays = host::liveArrays(), blocks = host::liveBlocks();

    std::vector<std::string> failures;
    bool accepted = false;
    const auto start = std::chrono::steady_clock::now();
    try {
        if (interrupting) host::interruptAfterPolls(interruptAt);
        host::Result result = file->call(call.nlhs, inputs);
        accepted = true;
        if (result.reclaimedBlocks != 0) failures.push_back("scratch blocks left for the host to free");
        if (module.inPlace)
            for (const host::Array& output : result.outputs)
                if (output) failures.push_back("an in-place call created an output");
        if (verbose) std::printf("accepted\n");
    } catch (const host::Error& error) {
        if (std::strlen(error.what()) == 0) failures.push_back("rejected with an empty message");
        if (verbose) std::printf("rejected: %s", error.what());
    } catch (const std::exception& error) {
        failures.push_back(std::string("threw something other than the host's error: ") + error.what());
    } catch (...) {
        failures.push_back("threw something other than the host's error");
    }
    ++(accepted ? tally[module.name].accepted : tally[module.name].rejected);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    tally[module.name].seconds += seconds;
    if (seconds > 0.5) std::printf("slow call, %.1f s: %s\n", seconds, currentCall.c_str());

    if (host::liveArrays() != arrays) failures.push_back("arrays outlived the call");
    if (host::liveBlocks() != blocks) failures.push_back("scratch blocks outlived the call");
    for (std::size_t k = 0; k < inputs.size(); ++k) {
        const bool mayChange = accepted && module.inPlace && inputs[k] == inputs[0];
        if (!mayChange && !(snapshotOf(inputs[k]) == before[k]))
            failures.push_back(
                (accepted ? "an accepted call changed input " : "a rejected call changed input ") +
                std::to_string(k + 1));
    }
    for (std::string& failure : failures) failure += " in " + currentCall;
    return failures;
}

Options parse(int argc, char** argv) {
    Options options;
    for (int k = 1; k < argc; k += 2) {
        const std::string flag = argv[k];
        if (k + 1 == argc) {
            std::fprintf(stderr, "%s needs a value\n", flag.c_str());
            std::exit(2);
        }
        const std::string value = argv[k + 1];
        if (flag == "--seed")
            options.seed = std::stoull(value);
        else if (flag == "--calls")
            options.calls = std::stoull(value);
        else if (flag == "--seconds")
            options.seconds = std::stod(value);
        else if (flag == "--module")
            options.module = value;
        else if (flag == "--call")
            options.only = std::stoll(value);
        else {
            std::fprintf(stderr, "unknown option %s\n", flag.c_str());
            std::exit(2);
        }
    }
    if (options.calls == 0 && options.seconds == 0 && options.only < 0) options.calls = 10000;
    return options;
}

}  // namespace

// A request the allocator cannot meet comes back as null, as it does without
// AddressSanitizer, instead of ending the process: modules handle that themselves.
// Every report ends in abort(), so that the handler can name the call.
extern "C" const char* __asan_default_options() { return "allocator_may_return_null=1:abort_on_error=1"; }
extern "C" const char* __ubsan_default_options() { return "abort_on_error=1:print_stacktrace=1"; }

int main(int argc, char** argv) {
    const Options options = parse(argc, argv);
    std::signal(SIGABRT, printCurrentCall);
#if !defined(__SANITIZE_ADDRESS__)
    // Without AddressSanitizer (the 32-bit build under qemu-i386, the Windows build
    // under wine) a stray access ends the process by a signal.
    for (int signal : {SIGSEGV, SIGFPE, SIGILL}) std::signal(signal, printCurrentCall);
#if defined(SIGBUS)
    std::signal(SIGBUS, printCurrentCall);
#endif
#endif
    // A real host runs out of memory long before a module could fill a 2^31-element
    // output; here a call gets 64 MiB, and the rest is the host's "Out of memory.".
    host::limitCallMemory(std::size_t(64) << 20);

    const std::vector<ModuleEntry> table = moduleTable();
    if (!options.module.empty() && std::none_of(table.begin(), table.end(), [&](const ModuleEntry& m) {
            return m.name == options.module;
        })) {
        std::fprintf(stderr, "unknown module %s\n", options.module.c_str());
        return 2;
    }
    std::map<std::string, Tally> tally;
    if (options.only >= 0) {
        const auto failures = runCall(table, options, static_cast<std::uint64_t>(options.only), tally, true);
        for (const std::string& failure : failures) std::printf("FAILED: %s\n", failure.c_str());
        return failures.empty() ? 0 : 1;
    }

    const auto start = std::chrono::steady_clock::now();
    std::size_t failed = 0;
    std::uint64_t index = 0;
    for (;; ++index) {
        if (options.calls && index >= options.calls) break;
        if (options.seconds && (index & 63) == 0 &&
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() >=
                options.seconds)
            break;
        for (const std::string& failure : runCall(table, options, index, tally, false)) {
            if (++failed <= 20) std::printf("FAILED: %s\n", failure.c_str());
        }
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();

    std::printf("%-16s %10s %10s %10s\n", "module", "accepted", "rejected", "seconds");
    Tally total;
    for (const auto& [name, counts] : tally) {
        std::printf("%-16s %10zu %10zu %10.1f\n", name.c_str(), counts.accepted, counts.rejected,
                    counts.seconds);
        total.accepted += counts.accepted;
        total.rejected += counts.rejected;
    }
    std::printf("%-16s %10zu %10zu\n", "all", total.accepted, total.rejected);
    std::printf("%llu calls with seed %llu in %.1f s; %zu failures\n", static_cast<unsigned long long>(index),
                static_cast<unsigned long long>(options.seed), seconds, failed);
    return failed == 0 ? 0 : 1;
}
