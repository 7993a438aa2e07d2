// The modules as modules.txt lists them, for the tests that go over every module (the
// digests, the fuzz driver): they take the names from there and keep no list of
// their own. Compiled with MEX_MANIFEST (the file), MEX_MODULE_DIR (the toolbox
// folder), MEX_WINDOWS_ONLY_DIR (this platform's builds of 32-bit-Windows-only
// modules) and MEX_HOST_FLAVOUR (mexa64, or mexw64 in the Windows build).
#pragma once

#include <algorithm>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

struct ManifestModule {
    std::string name, family;
    std::vector<std::string> flavours;
    bool entryOnly = false;

    bool builtAs(const std::string& flavour) const {
        return std::find(flavours.begin(), flavours.end(), flavour) != flavours.end();
    }
    // The file the tests load: the shipped .mexa64 (.mexw64 in the Windows build,
    // MEX_HOST_FLAVOUR), or the build for this platform of a module that ships for
    // 32-bit Windows alone.
    std::string path() const {
        return std::string(builtAs(MEX_HOST_FLAVOUR) ? MEX_MODULE_DIR : MEX_WINDOWS_ONLY_DIR) + "/" + name +
               "." MEX_HOST_FLAVOUR;
    }
};

inline const std::vector<ManifestModule>& manifestModules() {
    static const std::vector<ManifestModule> modules = [] {
        std::ifstream in(MEX_MANIFEST);
        if (!in) throw std::runtime_error("cannot read " MEX_MANIFEST);
        std::vector<ManifestModule> list;
        std::string line;
        while (std::getline(in, line)) {
            std::istringstream fields(line);
            std::string name, family, flavours, exports, sources, category;
            if (!(fields >> name) || name[0] == '#') continue;
            if (!(fields >> family >> flavours >> exports >> sources >> category))
                throw std::runtime_error(std::string(MEX_MANIFEST ": too few columns: ") + line);
            ManifestModule module{name, family, {}, exports == "entry"};
            std::istringstream flavourList(flavours);
            for (std::string flavour; std::getline(flavourList, flavour, ',');)
                module.flavours.push_back(flavour);
            list.push_back(module);
        }
        return list;
    }();
    return modules;
}

inline const ManifestModule& manifestModule(const std::string& name) {
    for (const ManifestModule& module : manifestModules())
        if (module.name == name) return module;
    throw std::runtime_error(name + " is not in " MEX_MANIFEST);
}
