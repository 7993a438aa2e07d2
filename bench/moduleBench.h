// Shared by the benchmarks: a module file loaded into the stand-in host.
//
// MEXTOOLBOX_MODULE_DIR, when set, names the folder the module files are loaded from
// instead of this build's (bench/compare-builds runs one build's benchmarks on
// another build's modules).
#pragma once

#include "host.h"

#include <cstdlib>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

inline const host::Module& benchModule(const std::string& name) {
    static std::map<std::string, std::unique_ptr<host::Module>> loaded;
    auto& module = loaded[name];
    if (!module) {
        const char* folder = std::getenv("MEXTOOLBOX_MODULE_DIR");
        module = std::make_unique<host::Module>(std::string(folder ? folder : MEX_MODULE_DIR) + "/" + name +
                                                ".mexa64");
    }
    return *module;
}

// Turns huge-page advice off, in the host and the modules, while it lives.
class SmallPagesOnly {
public:
    explicit SmallPagesOnly(bool active = true) : active_(active) {
        if (!active_) return;
        const char* previous = std::getenv("MEXTOOLBOX_HUGEPAGES");
        hadPrevious_ = previous != nullptr;
        if (previous) previous_ = previous;
        setenv("MEXTOOLBOX_HUGEPAGES", "off", 1);
    }
    ~SmallPagesOnly() {
        if (!active_) return;
        if (hadPrevious_)
            setenv("MEXTOOLBOX_HUGEPAGES", previous_.c_str(), 1);
        else
            unsetenv("MEXTOOLBOX_HUGEPAGES");
    }
    SmallPagesOnly(const SmallPagesOnly&) = delete;
    SmallPagesOnly& operator=(const SmallPagesOnly&) = delete;

private:
    bool active_;
    bool hadPrevious_ = false;
    std::string previous_;
};

inline std::vector<double> uniformValues(std::size_t count, unsigned seed) {
    std::mt19937 generator(seed);
    std::uniform_real_distribution<double> value(0.0, 1.0);
    std::vector<double> values(count);
    for (double& v : values) v = value(generator);
    return values;
}
