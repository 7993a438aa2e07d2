// Shared by the C++ tests: loading built module files into the stand-in host, and
// comparing doubles by their bits.
#pragma once

#include "host.h"
#include "manifest.h"
#include "sameBits.h"
#include "simd.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "environment.h"

inline const host::Module& loadModule(const std::string& name) {
    static std::map<std::string, std::unique_ptr<host::Module>> loaded;
    auto& module = loaded[name];
    if (!module) module = std::make_unique<host::Module>(manifestModule(name).path());
    return *module;
}

// A char row vector as the host stores it (16-bit codes): an option name or a form.
inline host::Array textArray(const std::string& value) {
    host::Array array = host::create(mxCHAR_CLASS, {1, value.size()});
    auto* codes = static_cast<std::uint16_t*>(mxGetData(array.get()));
    for (std::size_t k = 0; k < value.size(); ++k) codes[k] = static_cast<unsigned char>(value[k]);
    return array;
}

// Sizes of 2^32 and more exist only where the host's sizes are 64 bits wide. In a
// 32-bit build such an array is null, and a case that passes one is skipped.
constexpr bool hostSizesPast32Bits = SIZE_MAX > 0xFFFFFFFFu;

inline host::Array unbackedPast32Bits(mxClassID classid, std::initializer_list<std::uint64_t> dims) {
    if (!hostSizesPast32Bits) return nullptr;
    return host::createUnbacked(classid, std::vector<std::size_t>(dims.begin(), dims.end()));
}

inline bool onlyFor64BitSizes(const std::vector<const mxArray*>& inputs) {
    return std::find(inputs.begin(), inputs.end(), nullptr) != inputs.end();
}

// What a rejected call raised: the error's identifier and its exact message.
struct Rejection {
    std::string identifier;
    std::string message;
    bool operator==(const Rejection& other) const {
        return identifier == other.identifier && message == other.message;
    }
};

inline std::ostream& operator<<(std::ostream& out, const Rejection& rejection) {
    return out << "{" << rejection.identifier << ", \"" << rejection.message << "\"}";
}

// The rejection a module raises for `reason`: its identifier is mextoolbox:MODULE:REASON.
inline Rejection rejection(const std::string& module, const std::string& reason, const std::string& message) {
    return {"mextoolbox:" + module + ":" + reason, message};
}

// Calls the module expecting the error call; returns its identifier and message. The
// host must be left with exactly the arrays it had before the call.
inline Rejection callRejection(const host::Module& module, int nlhs,
                               const std::vector<const mxArray*>& inputs) {
    const std::size_t before = host::liveArrays();
    try {
        module.call(nlhs, inputs);
    } catch (const host::Error& error) {
        EXPECT_EQ(before, host::liveArrays()) << "arrays created by the failed call were not freed";
        return {error.identifier(), error.what()};
    }
    ADD_FAILURE() << "the call succeeded where an error was expected";
    return {};
}

// The message alone, for calls whose identifier another test checks.
inline std::string callError(const host::Module& module, int nlhs,
                             const std::vector<const mxArray*>& inputs) {
    return callRejection(module, nlhs, inputs).message;
}

// The vector paths (MEXTOOLBOX_SIMD: plain, avx2, avx512) that this processor runs. A
// path it lacks would silently rerun a narrower one, so it is left out, and said so
// once on the test's output.
inline const std::vector<const char*>& offeredSimdPaths() {
    static const std::vector<const char*> paths = [] {
        std::vector<const char*> offered{"plain"};
        const simd::Level level = simd::processorLevel();
        for (const auto& path :
             {std::make_pair("avx2", simd::Level::avx2), std::make_pair("avx512", simd::Level::avx512)}) {
            if (static_cast<int>(path.second) <= static_cast<int>(level))
                offered.push_back(path.first);
            else
                std::printf("[  SKIPPED ] the %s path: this processor does not run it\n", path.first);
        }
        return offered;
    }();
    return paths;
}

// Caps the modules' vector path (MEXTOOLBOX_SIMD: plain, avx2 or avx512) while it
// lives, so that one test can run every path on this machine.
class SimdPath {
public:
    explicit SimdPath(const char* level) {
        const char* previous = std::getenv("MEXTOOLBOX_SIMD");
        if (previous) previous_ = previous;
        hadPrevious_ = previous != nullptr;
        setenv("MEXTOOLBOX_SIMD", level, 1);
    }
    ~SimdPath() {
        if (hadPrevious_)
            setenv("MEXTOOLBOX_SIMD", previous_.c_str(), 1);
        else
            unsetenv("MEXTOOLBOX_SIMD");
    }
    SimdPath(const SimdPath&) = delete;
    SimdPath& operator=(const SimdPath&) = delete;

private:
    std::string previous_;
    bool hadPrevious_ = false;
};
