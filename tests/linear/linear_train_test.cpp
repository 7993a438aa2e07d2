// linear_train in the stand-in host: the bits that the Octave tests (both flavours)
// also check against the plain m-code reference, and Ctrl-C at any pass freeing
// everything.
#include "moduleTest.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

namespace {

// The fixture of tests/linear/linear_bits.txt, made from integers alone so that every
// host builds the same inputs: 24 samples of 6 features, feature 1 shifted by the
// label, labels 1..classes in turn.
struct Fixture {
    host::Array F, labels, C, settings;
};

Fixture fixture(int classes, std::vector<double> costs, std::vector<double> settings) {
    const int d = 6, n = 24;
    std::vector<double> values(d * n), labels(n);
    for (int i = 1; i <= n; ++i) {
        labels[i - 1] = (i - 1) % classes + 1;
        for (int j = 1; j <= d; ++j) values[(j - 1) + (i - 1) * d] = ((7 * i + 13 * j) % 11) / 4.0 - 1.25;
        values[(i - 1) * d] += labels[i - 1];
    }
    return {host::doubles(d, n, values), host::doubles(1, n, labels), host::doubles(1, costs.size(), costs),
            host::doubles(1, settings.size(), settings)};
}

std::vector<const mxArray*> inputsOf(const Fixture& f) {
    return {f.F.get(), f.labels.get(), f.C.get(), f.settings.get()};
}

std::string hexOf(double value) {
    char text[20];
    std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(bitsOf(value)));
    return text;
}

// "W iterations converged" as the hex of their doubles, as linear_bits.txt holds them.
std::string bitsText(const host::Result& result) {
    std::string text;
    for (int slot = 0; slot < 3; ++slot)
        for (double v : host::values(result.outputs[slot].get())) text += " " + hexOf(v);
    return text.substr(1);
}

std::map<std::string, std::string> recordedBits() {
    std::ifstream in(LINEAR_BITS_FILE);
    std::map<std::string, std::string> cases;
    std::string name, bits;
    while (in >> name && std::getline(in >> std::ws, bits)) cases[name] = bits;
    return cases;
}

TEST(LinearTrain, GivesTheBitsTheOctaveTestsCheckAgainstTheReference) {
    const std::map<std::string, std::string> recorded = recordedBits();
    const struct {
        const char* name;
        int classes;
        double cost;
        std::vector<double> settings;
    } cases[] = {
        {"svm3", 3, 0.5, {0, 1, 1e-2, 15, 7, 0, 0}},
        {"svm2", 2, 4, {0, 0, 1e-1, 200, 3, 0, 0}},
        {"logistic2", 2, 2, {1, 1, 1e-3, 15, 9, 0, 0}},
    };
    for (const auto& c : cases) {
        const Fixture f = fixture(c.classes, {c.cost}, c.settings);
        const auto found = recorded.find(c.name);
        ASSERT_NE(recorded.end(), found) << c.name;
        EXPECT_EQ(found->second, bitsText(loadModule("linear_train").call(3, inputsOf(f)))) << c.name;
    }
}

TEST(LinearTrain, StopsAtAnyPassAndFreesEverything) {
#if defined(_WIN32)
    GTEST_SKIP() << "the Windows modules find no interrupt query under wine (see interrupt_test)";
#endif
    const Fixture f = fixture(3, {0.1, 1}, {1, 1, 1e-3, 10, 5, 1, 3});
    const Fixture rows = {host::doubles(24, 6,
                                        [&] {
                                            std::vector<double> t(24 * 6);
                                            const std::vector<double> v = host::values(f.F.get());
                                            for (int i = 0; i < 24; ++i)
                                                for (int j = 0; j < 6; ++j) t[i + j * 24] = v[j + i * 6];
                                            return t;
                                        }()),
                          host::doubles(1, 24, host::values(f.labels.get())), host::doubles(1, 2, {0.1, 1}),
                          host::doubles(1, 7, {1, 1, 1e-3, 10, 5, 1, 3})};
    const host::Module& module = loadModule("linear_train");
    module.call(5, inputsOf(rows));
    const std::size_t polls = host::pollsOfLastCall();
    EXPECT_GE(polls, 21u);  // a poll a pass: 2 C x 3 folds x 3 problems, then 3 problems
    const std::size_t arrays = host::liveArrays(), blocks = host::liveBlocks();
    for (std::size_t at : {std::size_t(0), polls / 2, polls - 1}) {
        host::interruptAfterPolls(at);
        EXPECT_THROW(module.call(5, inputsOf(rows)), host::Interrupted) << "at poll " << at;
        EXPECT_EQ(arrays, host::liveArrays()) << "at poll " << at;
        EXPECT_EQ(blocks, host::liveBlocks()) << "at poll " << at;
    }
}

#if defined(__linux__)  // the memory the system reports is read from /proc
// A call whose copy of rows as columns (1000 x 600 doubles, 4.8 MB) and scratch do not
// fit what the system reports available is refused before anything is allocated.
TEST(LinearTrain, RefusesWhatDoesNotFit) {
    char pattern[] = "/tmp/linear_train_testXXXXXX";
    const std::string root = mkdtemp(pattern);
    std::system(("mkdir -p '" + root + "/proc/self'").c_str());
    std::ofstream(root + "/proc/meminfo") << "MemTotal: 4000 kB\nMemAvailable: 2000 kB\n";
    std::ofstream(root + "/proc/self/cgroup") << "";
    setenv("MEXTOOLBOX_TEST_SYSROOT", root.c_str(), 1);
    std::vector<double> labels(1000);
    for (int i = 0; i < 1000; ++i) labels[i] = i % 2 + 1;
    host::Array F = host::doubles(1000, 600), y = host::doubles(1, 1000, labels), C = host::scalar(1),
                settings = host::doubles(1, 7, {0, 1, 1e-3, 10, 0, 1, 0});
    const std::size_t blocks = host::liveBlocks();
    const Rejection refusal =
        callRejection(loadModule("linear_train"), 1, {F.get(), y.get(), C.get(), settings.get()});
    unsetenv("MEXTOOLBOX_TEST_SYSROOT");
    std::system(("rm -rf '" + root + "'").c_str());
    EXPECT_EQ("mextoolbox:linear_train:memory", refusal.identifier);
    EXPECT_NE(std::string::npos, refusal.message.find("about 2.0 MB are available")) << refusal.message;
    EXPECT_EQ(blocks, host::liveBlocks());
}
#endif

}  // namespace
