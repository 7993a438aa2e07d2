// The prebuilt Linux archive for MATLAB, as a user unzips it (check_release.sh makes
// and unzips it, and names its folder in MEXTOOLBOX_RELEASE_DIR): every .mexa64 module
// of the manifest is there with its help text, loads in the stand-in host, and gives
// the bits of the build's own module file.
#include "moduleTest.h"

#include <fstream>
#include <random>

namespace {

std::string releaseDir() {
    const char* dir = std::getenv("MEXTOOLBOX_RELEASE_DIR");
    return dir ? dir : "";
}

bool exists(const std::string& path) { return std::ifstream(path).good(); }

TEST(ReleaseArchive, HoldsEveryLinuxModuleWithItsHelpAndDemos) {
    const std::string dir = releaseDir();
    ASSERT_FALSE(dir.empty()) << "MEXTOOLBOX_RELEASE_DIR is not set";
    for (const ManifestModule& module : manifestModules()) {
        const std::string file = dir + "/" + module.name + ".mexa64";
        if (!module.builtAs("mexa64")) {
            EXPECT_FALSE(exists(file)) << file;
            continue;
        }
        EXPECT_TRUE(exists(dir + "/" + module.name + ".m")) << module.name << ": no help text";
        // Loading checks that the file finds everything it imports.
        EXPECT_NO_THROW(host::Module{file}) << file;
    }
    for (const char* file :
         {"toolbox_demo.m", "demo_chisq.m", "coffee.png", "Contents.m", "private/lrk_model.m"})
        EXPECT_TRUE(exists(dir + "/" + file)) << file;
    EXPECT_FALSE(exists(dir + "/build_toolbox.m")) << "build_toolbox needs the sources";
}

TEST(ReleaseArchive, ModulesGiveTheBuildsBits) {
    const std::string dir = releaseDir();
    ASSERT_FALSE(dir.empty()) << "MEXTOOLBOX_RELEASE_DIR is not set";
    std::mt19937 generator(7);
    std::uniform_real_distribution<double> value(0.0, 1.0);
    std::vector<double> x(8 * 40);
    for (double& v : x) v = value(generator);
    host::Array X = host::doubles(8, 40, x), gamma = host::scalar(0.5), eta = host::scalar(0.0),
                rank = host::scalar(10.0);
    const struct {
        const char* module;
        int nlhs;
        std::vector<const mxArray*> inputs;
    } cases[] = {
        {"hist_kernel", 1, {X.get(), gamma.get()}},
        {"lrk_hist", 4, {X.get(), gamma.get(), eta.get(), rank.get()}},
        {"l2unit", 1, {X.get()}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.module);
        host::Module shipped(dir + "/" + c.module + ".mexa64");
        host::Result fromArchive = shipped.call(c.nlhs, c.inputs);
        host::Result fromBuild = loadModule(c.module).call(c.nlhs, c.inputs);
        for (int slot = 0; slot < c.nlhs; ++slot)
            EXPECT_TRUE(sameBits(host::values(fromBuild.outputs[slot].get()),
                                 host::values(fromArchive.outputs[slot].get())));
    }
}

}  // namespace
