// Shared by the benchmarks: a module file loaded into the stand-in host.
#pragma once

#include "host.h"

#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

inline const host::Module& benchModule(const std::string& name) {
    static std::map<std::string, std::unique_ptr<host::Module>> loaded;
    auto& module = loaded[name];
    if (!module) module = std::make_unique<host::Module>(std::string(MEX_MODULE_DIR) + "/" + name + ".mexa64");
    return *module;
}

inline std::vector<double> uniformValues(std::size_t count, unsigned seed) {
    std::mt19937 generator(seed);
    std::uniform_real_distribution<double> value(0.0, 1.0);
    std::vector<double> values(count);
    for (double& v : values) v = value(generator);
    return values;
}
