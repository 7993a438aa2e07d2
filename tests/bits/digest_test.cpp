// Every module's results on fixed inputs, reduced to one digest of their bits per
// case and compared with tests/bits/digests.txt, which the 64-bit build wrote. The
// 32-bit build (run under qemu-i386) checks the same file, so passing in both shows
// that they give the same bits. The inputs come from integer arithmetic alone, so
// both builds make the same ones.
//
// To write the file again from this build: MEXTOOLBOX_WRITE_DIGESTS=path digest_test
#include "moduleTest.h"

#include <cmath>
#include <cstring>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <limits>
#include <map>
#include <sstream>

namespace {

// splitmix64: the same sequence everywhere.
struct Sequence {
    std::uint64_t state;
    std::uint64_t next() {
        std::uint64_t z = (state += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }
};

// Mixed signs over many magnitudes, with zeros and (if asked) special values mixed in.
std::vector<double> valuesFor(std::size_t count, std::uint64_t seed, bool specials) {
    static const double special[] = {std::numeric_limits<double>::infinity(),
                                     -std::numeric_limits<double>::infinity(),
                                     std::numeric_limits<double>::quiet_NaN(),
                                     -0.0,
                                     1e-310,
                                     1e200,
                                     -1e200};
    Sequence sequence{seed};
    std::vector<double> values(count);
    for (double& v : values) {
        const std::uint64_t r = sequence.next();
        if (r % 29 == 0) {
            v = 0.0;
        } else if (specials && r % 31 == 0) {
            v = special[(r >> 8) % 7];
        } else {
            const double mantissa = std::ldexp(static_cast<double>(r >> 11), -53);
            const int exponent = static_cast<int>(sequence.next() % 41) - 20;
            v = std::ldexp(r & 1 ? -mantissa : mantissa, exponent);
        }
    }
    return values;
}

// Histogram-like values: non-negative, a few zeros.
std::vector<double> histogramsFor(std::size_t count, std::uint64_t seed) {
    std::vector<double> values = valuesFor(count, seed, false);
    for (double& v : values) v = std::fabs(v);
    return values;
}

host::Array arrayOf(mxClassID classid, std::size_t M, std::size_t N, const std::vector<double>& values) {
    host::Array array = host::create(classid, {M, N});
    for (std::size_t k = 0; k < values.size(); ++k) {
        if (classid == mxSINGLE_CLASS)
            host::data<float>(array.get())[k] = static_cast<float>(values[k]);
        else
            host::data<double>(array.get())[k] = values[k];
    }
    return array;
}

// FNV-1a over the sizes and the element bits of arrays, every NaN taken as one: which
// NaN an operation passes on depends on the compiler's operand order.
struct Digest {
    std::uint64_t value = 0xcbf29ce484222325ull;

    void addBytes(const void* data, std::size_t size) {
        const auto* bytes = static_cast<const unsigned char*>(data);
        for (std::size_t k = 0; k < size; ++k) value = (value ^ bytes[k]) * 0x100000001b3ull;
    }
    void addCount(std::uint64_t count) { addBytes(&count, sizeof count); }

    void add(const mxArray* array) {
        for (std::size_t d : host::dims(array)) addCount(d);
        if (mxIsSparse(array)) {  // its structure and stored values
            const std::size_t columns = mxGetN(array), stored = mxGetJc_730(array)[columns];
            for (std::size_t c = 0; c <= columns; ++c) addCount(mxGetJc_730(array)[c]);
            for (std::size_t k = 0; k < stored; ++k) addCount(mxGetIr_730(array)[k]);
            for (std::size_t k = 0; k < stored; ++k) addCount(bitsOf(mxGetPr(array)[k]));
            return;
        }
        const std::size_t count = mxGetNumberOfElements(array);
        if (mxGetClassID(array) == mxSINGLE_CLASS) {
            for (float v : host::singleValues(array)) addCount(v != v ? 0x7fc00000u : bitsOf(v));
        } else {
            for (double v : host::values(array)) addCount(v != v ? 0x7ff8000000000000ull : bitsOf(v));
        }
        addCount(count);
    }

    std::string hex() const {
        std::ostringstream text;
        text << std::hex << value;
        return text.str();
    }
};

std::string digestOf(const host::Result& result) {
    Digest digest;
    for (const host::Array& output : result.outputs) digest.add(output.get());
    return digest.hex();
}

using Cases = std::map<std::string, std::function<std::string()>>;

// The pixel graph of a 64 x 64 image (many blocks of work) at radius 3 on 1, 2, 3 and
// 8 threads: one digest for all four. A few NaN pixels take the pair-by-pair count.
void affinityThreadCases(Cases& cases, const std::string& name, int nlhs, bool normalized) {
    for (const char* threads : {"1", "2", "3", "8"}) {
        const std::string label =
            name + " 64x192 radius 3" + (normalized ? " normalized" : "") + " threads " + threads;
        cases[label] = [=] {
            std::vector<double> image = histogramsFor(64 * 64 * 3, 307);
            for (std::size_t k = 0; k < image.size(); ++k)
                image[k] = k % 997 == 5 ? NAN : std::floor(image[k] * 64);
            host::Array picture = arrayOf(mxDOUBLE_CLASS, 64, 192, image);
            host::Array radius = host::scalar(3);
            host::Array form = host::create(mxCHAR_CLASS, {1, 10});
            const char* word = "normalized";
            for (int k = 0; k < 10; ++k) static_cast<std::uint16_t*>(mxGetData(form.get()))[k] = word[k];
            std::vector<const mxArray*> inputs{picture.get(), radius.get()};
            if (normalized) inputs.push_back(form.get());
            setenv("MEXTOOLBOX_THREADS", threads, 1);
            const std::string digest = digestOf(loadModule(name).call(nlhs, inputs));
            unsetenv("MEXTOOLBOX_THREADS");
            return digest;
        };
    }
}

// spectralEmbedding on the normalised graph of a smooth 80 x 80 picture (6400 rows: four chunks, so
// that threads take part) with a brighter
// block, from coarser graphs ('ImageSize') and from the generator's block, at 1, 2, 3
// and 8 threads.
void spectralCases(Cases& cases) {
    for (const bool pixels : {true, false})
        for (const char* threads : {"1", "2", "3", "8"}) {
            const std::string label = std::string("spectralEmbedding 80x80 k 4") +
                                      (pixels ? " ImageSize" : "") + " threads " + threads;
            cases[label] = [=] {
                std::vector<double> image(80 * 80 * 3);
                for (int p = 0; p < 3; ++p)
                    for (int c = 0; c < 80; ++c)
                        for (int r = 0; r < 80; ++r)
                            image[r + 80 * c + 6400 * p] =
                                60 + 2 * r + c + 40 * p + (r > 20 && r < 50 && c > 16 && c < 60 ? 80 : 0);
                host::Array picture = host::create(mxDOUBLE_CLASS, {80, 80, 3});
                std::copy(image.begin(), image.end(), static_cast<double*>(mxGetData(picture.get())));
                host::Array radius = host::scalar(2);
                host::Array form = textArray("normalized");
                host::Result graph =
                    loadModule("pixelGraph").call(1, {picture.get(), radius.get(), form.get()});
                host::Array k = host::scalar(4), tolerance = textArray("Tolerance"), tol = host::scalar(1e-6);
                host::Array sizeName = textArray("ImageSize"), size = host::doubles(1, 2, {80, 80});
                std::vector<const mxArray*> inputs{graph.outputs[0].get(), k.get(), tolerance.get(),
                                                   tol.get()};
                if (pixels) inputs.insert(inputs.end(), {sizeName.get(), size.get()});
                setenv("MEXTOOLBOX_THREADS", threads, 1);
                const std::string digest = digestOf(loadModule("spectralEmbedding").call(3, inputs));
                unsetenv("MEXTOOLBOX_THREADS");
                return digest;
            };
        }
}

// pixelSegments, labels and embedding: a smooth 96 x 96 colour picture in [0, 1] (double)
// with a brighter block, 6 segments at the default radius and tolerance, at 1, 2, 3 and
// 8 threads (the graph, the solve and the k-means all past their thresholds); and a
// grey uint16 picture at radius 2 and tolerance 1e-3.
void segmentCases(Cases& cases) {
    for (const char* threads : {"1", "2", "3", "8"})
        cases[std::string("pixelSegments 96x96 k 6 threads ") + threads] = [=] {
            host::Array picture = host::create(mxDOUBLE_CLASS, {96, 96, 3});
            double* values = static_cast<double*>(mxGetData(picture.get()));
            for (int p = 0; p < 3; ++p)
                for (int c = 0; c < 96; ++c)
                    for (int r = 0; r < 96; ++r)
                        values[r + 96 * c + 9216 * p] =
                            (60 + 2 * r + c + 40 * p + (r > 20 && r < 60 && c > 16 && c < 70 ? 80 : 0)) /
                            512.0;
            host::Array k = host::scalar(6);
            setenv("MEXTOOLBOX_THREADS", threads, 1);
            const std::string digest =
                digestOf(loadModule("pixelSegments").call(2, {picture.get(), k.get()}));
            unsetenv("MEXTOOLBOX_THREADS");
            return digest;
        };
    cases["pixelSegments 40x56 grey uint16 k 3 radius 2 tolerance 1e-3"] = [=] {
        host::Array picture = host::create(mxUINT16_CLASS, {40, 56});
        auto* values = static_cast<std::uint16_t*>(mxGetData(picture.get()));
        for (int c = 0; c < 56; ++c)
            for (int r = 0; r < 40; ++r)
                values[r + 40 * c] =
                    static_cast<std::uint16_t>(9000 + 300 * r + 97 * c + (c > 30 ? 20000 : 0));
        host::Array k = host::scalar(3), radiusName = textArray("Radius"), radius = host::scalar(2),
                    toleranceName = textArray("Tolerance"), tolerance = host::scalar(1e-3);
        return digestOf(loadModule("pixelSegments")
                            .call(2, {picture.get(), k.get(), radiusName.get(), radius.get(),
                                      toleranceName.get(), tolerance.get()}));
    };
}

// The row-wise modules on row counts around their blocks of 4096 rows: shape k has
// its inputs x, a, b, c made from seeds 4k+1 to 4k+4.
struct RowShape {
    std::size_t M, N;
    std::uint64_t seed;
    std::string text() const { return " " + std::to_string(M) + "x" + std::to_string(N); }
};

std::vector<RowShape> rowShapes() {
    const std::pair<std::size_t, std::size_t> shapes[] = {{1, 1},    {1, 40},   {37, 1},   {5, 7},
                                                          {4095, 3}, {4097, 2}, {8193, 1}, {300, 33}};
    std::vector<RowShape> list;
    std::uint64_t seed = 1;
    for (const auto& [M, N] : shapes) {
        list.push_back({M, N, seed});
        seed += 4;
    }
    return list;
}

void rowNormaliseCases(Cases& cases, const std::string& name, bool typed) {
    for (const RowShape& s : rowShapes()) {
        const std::vector<double> x = valuesFor(s.M * s.N, s.seed, true);
        for (mxClassID classid : {mxDOUBLE_CLASS, mxSINGLE_CLASS}) {
            if (!typed && classid == mxSINGLE_CLASS) continue;
            const std::string label =
                name + (typed ? (classid == mxSINGLE_CLASS ? " single" : " double") : "");
            cases[label + s.text()] = [=] {
                host::Array X = arrayOf(classid, s.M, s.N, x);
                return digestOf(loadModule(name).call(1, {X.get()}));
            };
        }
    }
}

void rowDotCases(Cases& cases, const std::string& name, bool typed) {
    for (const RowShape& s : rowShapes()) {
        const std::size_t count = s.M * s.N;
        const std::vector<double> a = valuesFor(count, s.seed + 1, true),
                                  b = valuesFor(count, s.seed + 2, true),
                                  c = valuesFor(count, s.seed + 3, true);
        for (mxClassID classid : {mxDOUBLE_CLASS, mxSINGLE_CLASS}) {
            if (!typed && classid == mxSINGLE_CLASS) continue;
            const std::string label =
                name + (typed ? (classid == mxSINGLE_CLASS ? " single" : " double") : "");
            cases[label + s.text()] = [=] {
                host::Array A = arrayOf(classid, s.M, s.N, a), B = arrayOf(classid, s.M, s.N, b),
                            C = arrayOf(classid, s.M, s.N, c);
                return digestOf(loadModule(name).call(1, {A.get(), B.get(), C.get()}));
            };
        }
    }
}

// An in-place module: the digest of A after the update.
void inPlaceCase(Cases& cases, const std::string& name, std::size_t M, std::size_t N, std::size_t secondM,
                 std::size_t secondN, std::uint64_t seed) {
    cases[name + " " + std::to_string(M) + "x" + std::to_string(N)] = [=] {
        host::Array A = arrayOf(mxSINGLE_CLASS, M, N, valuesFor(M * N, seed, true));
        host::Array second =
            arrayOf(mxSINGLE_CLASS, secondM, secondN, valuesFor(secondM * secondN, seed + 1, true));
        loadModule(name).call(0, {A.get(), second.get()});
        Digest digest;
        digest.add(A.get());
        return digest.hex();
    };
}

// The chi-square modules (exp from the C library) on n samples of the same 6 x 60
// histograms, with the given scalars after X.
void kernelCase(Cases& cases, const std::string& label, const std::string& name, int nlhs,
                std::vector<double> scalars, std::size_t n) {
    const std::vector<double> X = histogramsFor(6 * 60, 201);
    cases[label] = [=] {
        host::Array samples = arrayOf(mxDOUBLE_CLASS, 6, n, {X.begin(), X.begin() + 6 * n});
        std::vector<host::Array> parameters;
        std::vector<const mxArray*> inputs{samples.get()};
        for (double value : scalars) {
            parameters.push_back(host::scalar(value));
            inputs.push_back(parameters.back().get());
        }
        return digestOf(loadModule(name).call(nlhs, inputs));
    };
}

// Random pivots: the factor of 60 samples drawn with a seed; the same digest in every
// build shows the same draws and bits. The rule is text as the host keeps it.
void randomPivotCase(Cases& cases, const std::string& name, bool pair) {
    const std::vector<double> X = histogramsFor(6 * 60, 201);
    cases[name + " 6x60 rank 20 random seed 7"] = [X, name, pair] {
        host::Array samples = arrayOf(mxDOUBLE_CLASS, 6, 60, X);
        host::Array gamma = host::scalar(0.7), eta = host::scalar(1e-9), rank = host::scalar(20),
                    split = host::scalar(2), seed = host::scalar(7);
        host::Array rule = host::create(mxCHAR_CLASS, {1, 6});
        const char* text = "random";
        for (int k = 0; k < 6; ++k)
            host::data<unsigned short>(rule.get())[k] = static_cast<unsigned short>(text[k]);
        std::vector<const mxArray*> inputs{samples.get(), gamma.get(), eta.get(), rank.get()};
        if (pair) inputs.push_back(split.get());
        inputs.push_back(rule.get());
        inputs.push_back(seed.get());
        return digestOf(loadModule(name).call(4, inputs));
    };
}

// An extension: the rows of the last 20 samples in the factor of the first 40.
void extendCase(Cases& cases, const std::string& name) {
    const std::vector<double> X = histogramsFor(6 * 60, 201);
    cases[name + " 6x20 in 6x40 rank 12"] = [X, name] {
        const bool pair = name == "lrk_hist_pair_extend";
        host::Array Y = arrayOf(mxDOUBLE_CLASS, 6, 20, {X.begin() + 6 * 40, X.end()});
        host::Array samples = arrayOf(mxDOUBLE_CLASS, 6, 40, {X.begin(), X.begin() + 6 * 40});
        host::Array gamma = host::scalar(0.7), eta = host::scalar(0.0), rank = host::scalar(12),
                    split = host::scalar(2);
        std::vector<const mxArray*> inputs{samples.get(), gamma.get(), eta.get(), rank.get()};
        if (pair) inputs.push_back(split.get());
        host::Result factor = loadModule(pair ? "lrk_hist_pair" : "lrk_hist").call(2, inputs);
        inputs = {Y.get(), samples.get(), gamma.get(), factor.outputs[0].get(), factor.outputs[1].get()};
        if (pair) inputs.push_back(split.get());
        return digestOf(loadModule(name).call(1, inputs));
    };
}

// linear_train on 30 samples of 7 features: labels 1..classes in turn, one C or a list
// chosen by 3-fold cross-validation, samples as columns or rows, full or sparse.
void linearCase(Cases& cases, const std::string& label, int classes, std::vector<double> costs,
                std::vector<double> settings, bool sparse) {
    const std::vector<double> values = valuesFor(7 * 30, 401, false);
    cases[label] = [=] {
        const bool rows = settings[5] == 1.0;
        std::vector<double> layout = values, labels(30);
        for (std::size_t i = 0; i < 30; ++i) labels[i] = static_cast<double>(i % classes + 1);
        if (rows)
            for (std::size_t i = 0; i < 30; ++i)
                for (std::size_t j = 0; j < 7; ++j) layout[i + j * 30] = values[j + i * 7];
        host::Array F = sparse ? host::sparse(rows ? 30 : 7, rows ? 7 : 30, layout)
                               : host::doubles(rows ? 30 : 7, rows ? 7 : 30, layout);
        host::Array y = host::doubles(1, 30, labels), C = host::doubles(1, costs.size(), costs),
                    s = host::doubles(1, 7, settings);
        return digestOf(loadModule("linear_train").call(5, {F.get(), y.get(), C.get(), s.get()}));
    };
}

// Each module's cases, by its name in modules.txt. A module of the manifest without
// an entry here fails the test.
const std::map<std::string, std::function<void(Cases&)>>& generators() {
    static const std::map<std::string, std::function<void(Cases&)>> table = {
        {"l2unit", [](Cases& c) { rowNormaliseCases(c, "l2unit", false); }},
        {"l2unit_typed", [](Cases& c) { rowNormaliseCases(c, "l2unit_typed", true); }},
        {"dotscale", [](Cases& c) { rowDotCases(c, "dotscale", false); }},
        {"dotscale_typed", [](Cases& c) { rowDotCases(c, "dotscale_typed", true); }},
        {"dotprobe", [](Cases& c) { rowDotCases(c, "dotprobe", false); }},
        {"ipOuterPlus", [](Cases& c) { inPlaceCase(c, "ipOuterPlus", 7, 5, 7, 1, 101); }},
        {"ipOuterMinus", [](Cases& c) { inPlaceCase(c, "ipOuterMinus", 6, 4, 6, 1, 103); }},
        {"ipArrayPlus", [](Cases& c) { inPlaceCase(c, "ipArrayPlus", 9, 8, 9, 8, 105); }},
        {"ipScalarPlus", [](Cases& c) { inPlaceCase(c, "ipScalarPlus", 9, 8, 1, 1, 107); }},
        {"hist_kernel", [](Cases& c) { kernelCase(c, "hist_kernel 6x40", "hist_kernel", 1, {0.7}, 40); }},
        {"lrk_hist",
         [](Cases& c) {
             kernelCase(c, "lrk_hist 6x60 rank 20", "lrk_hist", 4, {0.7, 1e-9, 20}, 60);
             randomPivotCase(c, "lrk_hist", false);
         }},
        {"lrk_hist_pair",
         [](Cases& c) {
             kernelCase(c, "lrk_hist_pair 6x60 split 2 rank 20", "lrk_hist_pair", 4, {0.7, 1e-9, 20, 2}, 60);
             randomPivotCase(c, "lrk_hist_pair", true);
         }},
        {"hist_distance", [](Cases& c) { kernelCase(c, "hist_distance 6x40", "hist_distance", 1, {}, 40); }},
        {"hist_gamma", [](Cases& c) { kernelCase(c, "hist_gamma 6x60", "hist_gamma", 1, {}, 60); }},
        {"hist_feature_map",
         [](Cases& c) {
             kernelCase(c, "hist_feature_map 6x40", "hist_feature_map", 1, {}, 40);
             kernelCase(c, "hist_feature_map 6x40 order 3 period 0.4", "hist_feature_map", 1, {3, 0.4}, 40);
         }},
        {"lrk_hist_extend", [](Cases& c) { extendCase(c, "lrk_hist_extend"); }},
        {"linear_train",
         [](Cases& c) {
             linearCase(c, "linear_train svm 3 classes 7x30", 3, {0.5}, {0, 1, 1e-3, 20, 1, 0, 0}, false);
             linearCase(c, "linear_train svm 2 classes sparse rows, C by 3 folds", 2, {0.1, 10},
                        {0, 0.5, 1e-3, 20, 2, 1, 3}, true);
             linearCase(c, "linear_train logistic 3 classes 7x30", 3, {2}, {1, 1, 1e-3, 20, 3, 0, 0}, false);
         }},
        {"lrk_hist_pair_extend", [](Cases& c) { extendCase(c, "lrk_hist_pair_extend"); }},
        {"pixelAffinity",
         [](Cases& c) {
             c["pixelAffinity 7x9 radius 2"] = [] {
                 std::vector<double> image = histogramsFor(7 * 9 * 3, 301);
                 for (double& v : image) v = std::floor(v * 64);
                 host::Array picture = arrayOf(mxDOUBLE_CLASS, 7, 27, image);
                 host::Array radius = host::scalar(2);
                 return digestOf(loadModule("pixelAffinity").call(3, {picture.get(), radius.get()}));
             };
             affinityThreadCases(c, "pixelAffinity", 3, false);
         }},
        {"pixelGraph",
         [](Cases& c) {
             c["pixelGraph 7x9 radius 2"] = [] {
                 std::vector<double> image = histogramsFor(7 * 9 * 3, 301);
                 for (double& v : image) v = std::floor(v * 64);
                 host::Array picture = arrayOf(mxDOUBLE_CLASS, 7, 27, image);
                 host::Array radius = host::scalar(2);
                 return digestOf(loadModule("pixelGraph").call(2, {picture.get(), radius.get()}));
             };
             affinityThreadCases(c, "pixelGraph", 2, false);
             affinityThreadCases(c, "pixelGraph", 2, true);
         }},
        {"spectralEmbedding", spectralCases},
        {"pixelSegments", segmentCases},
    };
    return table;
}

TEST(Digests, EveryModuleGivesTheBitsOfTheRecordedFile) {
    Cases cases;
    for (const ManifestModule& module : manifestModules()) {
        const auto generator = generators().find(module.name);
        ASSERT_NE(generators().end(), generator) << module.name << " has no digest cases: add its generator";
        generator->second(cases);
    }

    std::map<std::string, std::string> computed;
    for (const auto& [name, run] : cases) computed[name] = run();

    if (const char* path = std::getenv("MEXTOOLBOX_WRITE_DIGESTS")) {
        std::ofstream out(path);
        for (const auto& [name, digest] : computed) out << digest << " " << name << "\n";
        ASSERT_TRUE(out.good()) << path;
        return;
    }

    std::ifstream in(DIGEST_FILE);
    ASSERT_TRUE(in.good()) << DIGEST_FILE;
    std::map<std::string, std::string> recorded;
    std::string digest, name;
    while (in >> digest && std::getline(in >> std::ws, name)) recorded[name] = digest;
    for (const auto& [caseName, bits] : computed) {
#if defined(__i386__)
        // linear_train's logistic regression takes log from the C library, and the 32-bit
        // x86 glibc's differs from the 64-bit one's in the last bit for some arguments;
        // its own tests compare it with plain loops on the same library.
        if (caseName.rfind("linear_train logistic", 0) == 0) continue;
#endif
#if defined(__i386__) || defined(_WIN32)
        // The feature map's cos, sin, cosh and log come from the C library: the 32-bit
        // x86 glibc's and MinGW-w64's differ from the 64-bit glibc's in the last bit for
        // some of its arguments. The 64-bit glibc's sin and cos are LGPL code of its own,
        // which the toolbox does not copy. Its own tests compare it with plain loops on
        // the same library. The kernels' and the pixel weights' exp is the toolbox's own
        // (common/exponential.h), with the same bits everywhere.
        if (caseName.rfind("hist_feature_map", 0) == 0) continue;
#endif
        const auto found = recorded.find(caseName);
        ASSERT_NE(recorded.end(), found) << caseName << " is not in " << DIGEST_FILE;
        EXPECT_EQ(found->second, bits) << caseName;
    }
    EXPECT_EQ(recorded.size(), computed.size()) << DIGEST_FILE << " has cases this test does not make";
}

}  // namespace
