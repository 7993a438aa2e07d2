// Every module with the largest and emptiest shapes its checks accept: no columns or
// rows beside 2^31 - 1 of the other, inputs with no data block (so a read crashes the
// test), and outputs past what the process may use, which are refused before anything
// is allocated. The memory state is laid out in a folder (MEXTOOLBOX_TEST_SYSROOT):
// about 1.1 GB available.
#include "moduleTest.h"

#include <climits>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>

namespace {

constexpr std::size_t most = INT_MAX;  // 2^31 - 1

const host::Module& moduleNamed(const std::string& name) { return loadModule(name); }

// Each test runs with its own fake system root: SetUp builds the folder and points
// MEXTOOLBOX_TEST_SYSROOT at it, and TearDown undoes both. The modules' memory check then sees the
// same amount on every machine, so the tests can compare whole messages.
class EdgeSizes : public ::testing::Test {
protected:
    void SetUp() override {
        // A folder of its own in the system's temporary folder (on Linux and Windows).
        namespace fs = std::filesystem;
        std::random_device random;
        fs::path root;
        // create_directory returns false when the name is already taken, so the loop draws another
        // number until the folder is new. Other failures throw and end the loop.
        do root = fs::temp_directory_path() / ("edge_sizes_test" + std::to_string(random()));
        while (!fs::create_directory(root));
        root_ = root.string();
        fs::create_directory(root / "proc");
        // 1048576 kB is 1073741824 bytes, which the refusals print as 1.1 GB. The stream is a
        // temporary, so the file is flushed and closed by the end of this statement, before the
        // variable names the folder.
        std::ofstream(root_ + "/proc/meminfo") << "MemTotal: 2097152 kB\nMemAvailable: 1048576 kB\n";
        setenv("MEXTOOLBOX_TEST_SYSROOT", root_.c_str(), 1);
    }
    void TearDown() override {
        // The variable goes first, so that it never names a folder that has been removed.
        unsetenv("MEXTOOLBOX_TEST_SYSROOT");
        std::filesystem::remove_all(root_);
    }

private:
    std::string root_;
};

using Dims = std::vector<std::size_t>;

TEST_F(EdgeSizes, EmptyFormsReturnAtOnceAndReadNothing) {
    // Unbacked arrays have dimensions but no data, which lets a test claim 2^31 - 1 columns
    // without needing the memory for them.
    host::Array none0 = host::createUnbacked(mxDOUBLE_CLASS, {0, most});
    host::Array none1 = host::createUnbacked(mxDOUBLE_CLASS, {1, most});
    host::Array empty00 = host::doubles(0, 0), empty10 = host::doubles(1, 0), empty01 = host::doubles(0, 1);
    host::Array singles0 = host::createUnbacked(mxSINGLE_CLASS, {0, most});
    host::Array one = host::scalar(1.0), zero = host::scalar(0.0), oneSingle = host::singles(1, 1, {1.0f});
    host::Array noRowsSingle = host::singles(0, 1);
    const struct {
        const char* module;
        int nlhs;
        // Borrowed pointers: the host::Array objects above own the inputs and must outlive this
        // table.
        std::vector<const mxArray*> inputs;
        // The expected dimensions, one entry per output slot in order. It is empty for the
        // in-place modules, which are called with nlhs 0; for them only a normal return and the
        // array count are checked.
        std::vector<Dims> outputs;
    } cases[] = {
        // The cross kernel with no columns on one side: the tile loop over 2^31 - 1
        // samples of X hung here.
        {"hist_kernel", 1, {none0.get(), one.get(), empty00.get()}, {{most, 0}}},
        {"hist_kernel", 1, {none1.get(), one.get(), empty10.get()}, {{most, 0}}},
        {"hist_kernel", 1, {empty00.get(), one.get(), none0.get()}, {{0, most}}},
        {"hist_kernel", 1, {empty10.get(), one.get(), none1.get()}, {{0, most}}},
        {"hist_kernel", 1, {empty01.get(), one.get(), empty00.get()}, {{1, 0}}},
        {"lrk_hist", 4, {empty00.get(), one.get(), zero.get(), one.get()}, {{0, 1}, {1, 0}, {1, 1}, {1, 1}}},
        {"lrk_hist_pair", 2, {empty00.get(), one.get(), zero.get(), one.get(), zero.get()}, {{0, 1}, {1, 0}}},
        {"pixelAffinity", 3, {none0.get(), one.get()}, {{0, 1}, {0, 1}, {0, 1}}},
        {"pixelGraph", 2, {none0.get(), one.get()}, {{0, 0}, {0, 1}}},
        {"l2unit", 1, {none0.get()}, {{0, most}}},
        {"l2unit_typed", 1, {singles0.get()}, {{0, most}}},
        {"dotscale", 1, {none0.get(), none0.get(), none0.get()}, {{0, most}}},
        {"dotprobe", 1, {none0.get(), none0.get(), none0.get()}, {{0, most}}},
        {"dotscale_typed", 1, {singles0.get(), singles0.get(), singles0.get()}, {{0, most}}},
        // In place: an A of no rows and 2^31 - 1 columns has nothing to update.
        {"ipOuterPlus", 0, {singles0.get(), oneSingle.get()}, {}},
        {"ipOuterMinus", 0, {singles0.get(), noRowsSingle.get()}, {}},
        {"ipArrayPlus", 0, {singles0.get(), singles0.get()}, {}},
        {"ipScalarPlus", 0, {singles0.get(), oneSingle.get()}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << c.module << " with input 1 of " << host::dims(c.inputs[0])[1] << " columns");
        // Counted after the inputs exist and before the call, so that only arrays the call leaves
        // behind can change it.
        const std::size_t arrays = host::liveArrays();
        host::Result result = moduleNamed(c.module).call(c.nlhs, c.inputs);
        for (std::size_t slot = 0; slot < c.outputs.size(); ++slot) {
            // Fatal, because the next line reads the dimensions through this pointer.
            ASSERT_NE(nullptr, result.outputs[slot].get()) << "slot " << slot;
            EXPECT_EQ(c.outputs[slot], host::dims(result.outputs[slot].get())) << "slot " << slot;
        }
        // The outputs are live arrays too and have to be released before the count is compared.
        result.outputs.clear();
        EXPECT_EQ(arrays, host::liveArrays());
    }
}

TEST_F(EdgeSizes, WhatCannotFitIsRefusedBeforeAllocating) {
    host::Array none0 = host::createUnbacked(mxDOUBLE_CLASS, {0, most});
    // Small as an input but not as a result: 46000 x 46000 doubles are 16928000000 bytes, the 16.9
    // GB expected below.
    host::Array histograms = host::createUnbacked(mxDOUBLE_CLASS, {2, 46000});
    // 2^31 - 1 doubles take 17.2 GB and as many singles 8.6 GB, which are the amounts expected of
    // the modules that return an array shaped like their input.
    host::Array column = host::createUnbacked(mxDOUBLE_CLASS, {most, 1});
    host::Array columnSingle = host::createUnbacked(mxSINGLE_CLASS, {most, 1});
    // An image holds its three channels side by side, so its column count must be a multiple of 3.
    // This is the largest one within 2^31 - 1: 3 * 715827882 = 2147483646, an image of 1 x
    // 715827882 pixels.
    host::Array wideImage = host::createUnbacked(mxDOUBLE_CLASS, {1, 3 * std::size_t(715827882)});
    host::Array one = host::scalar(1.0), zero = host::scalar(0.0);
    // A 300 x 300 image whose every pair is kept: 1.57e9 triplets at radius 75.
    host::Array image = host::doubles(300, 900);
    // Along one side of 300 pixels, offsets from -75 to 75 give 151 * 300 - 75 * 76 = 39600 pairs,
    // so both sides give 39600^2 = 1568160000, counting each pixel with itself. Three output
    // columns of doubles at 24 bytes a triplet make the 37.6 GB expected of pixelAffinity.
    host::Array wideRadius = host::scalar(75.0);
    const std::string available = "; about 1.1 GB are available.\n";
    // A sparse output's row indices are as wide as a pointer: 4 bytes in a 32-bit process.
#if defined(__i386__)
    const std::string graphWide = "40.1 GB", graphWindow = "18.8 GB";
#else
    // For the window case, 1568160000 entries of an 8-byte value and an 8-byte row index come to
    // 25.1 GB. With 4-byte indices the same entries take 12 bytes each, hence 18.8 GB in the other
    // branch.
    const std::string graphWide = "45.8 GB", graphWindow = "25.1 GB";
#endif
    const struct {
        const char* module;
        int nlhs;
        std::vector<const mxArray*> inputs;
        // The full text after the identifier, including whether the output, the work space or both
        // are named. The two lrk_hist cases differ only in their last input: at zero the work
        // space alone is named, and the amount falls from 94.5 to 60.1 GB.
        std::string message;
    } cases[] = {
        {"hist_kernel",
         1,
         {histograms.get(), one.get()},
         "the output and work space need 16.9 GB" + available},
        {"hist_kernel",
         1,
         {none0.get(), one.get(), none0.get()},
         "the output and work space need more than 18.4 EB" + available},
        {"lrk_hist",
         1,
         {none0.get(), one.get(), zero.get(), one.get()},
         "the output and work space need 94.5 GB" + available},
        {"lrk_hist",
         1,
         {none0.get(), one.get(), zero.get(), zero.get()},
         "the work space needs 60.1 GB" + available},
        {"lrk_hist_pair",
         2,
         {none0.get(), one.get(), zero.get(), zero.get(), zero.get()},
         "the output and work space need 77.3 GB" + available},
        {"pixelAffinity", 3, {wideImage.get(), one.get()}, "the work space needs 28.6 GB" + available},
        {"pixelAffinity",
         3,
         {image.get(), wideRadius.get()},
         "the output and work space need 37.6 GB" + available},
        {"pixelGraph",
         2,
         {wideImage.get(), one.get()},
         "the output and work space need " + graphWide + available},
        {"pixelGraph",
         1,
         {image.get(), wideRadius.get()},
         "the output and work space need " + graphWindow + available},
        {"l2unit", 1, {column.get()}, "the output needs 17.2 GB" + available},
        {"l2unit_typed", 1, {columnSingle.get()}, "the output needs 8.6 GB" + available},
        {"dotscale", 1, {column.get(), column.get(), column.get()}, "the output needs 17.2 GB" + available},
        {"dotscale_typed",
         1,
         {columnSingle.get(), columnSingle.get(), columnSingle.get()},
         "the output needs 8.6 GB" + available},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.module);
        // Compares the identifier as well as the text, so a module that rejects the input for
        // another reason fails here.
        EXPECT_EQ(rejection(c.module, "memory", c.message),
                  callRejection(moduleNamed(c.module), c.nlhs, c.inputs));
        // The count must be zero even though the inputs are still alive, so it covers blocks taken
        // during calls, not the inputs' own data. One left by an earlier case would also show up
        // here.
        EXPECT_EQ(0u, host::liveBlocks());
    }
}

}  // namespace
