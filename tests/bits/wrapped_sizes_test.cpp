// Sizes whose products wrap in a 32-bit host's size_t. Every module must reject them
// with the message the 64-bit build gives, and never read the arrays (which have no
// data block here).
#include "moduleTest.h"

#include <climits>

namespace {

const host::Module& moduleNamed(const std::string& name) { return loadModule(name); }

TEST(WrappedSizes, RejectedAsInThe64BitBuild) {
    // 65536 x 65537 elements: mxGetM and mxGetN fit in 32 bits, their product
    // (mxGetNumberOfElements) wraps to 65536 on a 32-bit host.
    host::Array wrappedD = host::createUnbacked(mxDOUBLE_CLASS, {65536, 65537});
    host::Array wrappedS = host::createUnbacked(mxSINGLE_CLASS, {65536, 65537});
    // 2 x 65536 x 32768: the columns fit, the element count wraps to 0.
    host::Array wrapsToZero = host::createUnbacked(mxDOUBLE_CLASS, {2, 65536, 32768});
    host::Array one = host::scalar(1.0), rank = host::scalar(2.0);
    host::Array smallD = host::doubles(2, 2), smallS = host::singles(2, 2);

    const std::string wrapped =
        " has 65536 rows and 65537 columns, 4295032832 elements; at most 2147483647 are supported.\n";
    const std::string tooManyColumns = " has 2147483648 columns; at most 2147483647 are supported.\n";
    const struct {
        const char* module;
        int nlhs;
        std::vector<const mxArray*> inputs;
        std::string message;
    } cases[] = {
        {"l2unit", 1, {wrappedD.get()}, "X" + wrapped},
        {"l2unit", 1, {wrapsToZero.get()}, "X" + tooManyColumns},
        {"l2unit_typed", 1, {wrappedS.get()}, "X" + wrapped},
        {"dotscale", 1, {smallD.get(), smallD.get(), wrappedD.get()}, "C" + wrapped},
        {"dotscale", 1, {smallD.get(), smallD.get(), wrapsToZero.get()}, "C" + tooManyColumns},
        {"dotprobe", 1, {smallD.get(), smallD.get(), wrappedD.get()}, "C" + wrapped},
        {"dotscale_typed", 1, {smallS.get(), smallS.get(), wrappedS.get()}, "C" + wrapped},
        {"ipOuterPlus", 0, {wrappedS.get(), smallS.get()}, "A" + wrapped},
        {"ipArrayPlus", 0, {wrappedS.get(), smallS.get()}, "A" + wrapped},
        {"ipScalarPlus", 0, {wrappedS.get(), smallS.get()}, "A" + wrapped},
        {"hist_kernel",
         1,
         {wrapsToZero.get(), one.get()},
         "X has 2147483648 columns; at most 46340 are supported.\n"},
        {"lrk_hist", 4, {wrappedD.get(), one.get(), one.get(), rank.get()}, "X" + wrapped},
        {"pixelAffinity",
         3,
         {wrappedD.get(), one.get()},
         "image's three colour planes of 65536 rows and 21845 columns hold 4294901760 elements; at most "
         "2147483647 "
         "are supported.\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << c.module << " with " << host::dims(c.inputs[0]).size() << "-D input 1");
        EXPECT_EQ(c.message, callError(moduleNamed(c.module), c.nlhs, c.inputs));
    }
}

// zeros(0, 65536, 65537) exists on a 32-bit host, and its column count (the product
// of the trailing dimensions) wraps there to 65536: a module sees a 0 x 65536 array,
// while the 64-bit build sees 0 x 4295032832 and rejects it. Either way nothing is read.
TEST(WrappedSizes, EmptyArrayWithWrappedColumnsReadsNothing) {
    host::Array empty = host::createUnbacked(mxDOUBLE_CLASS, {0, 65536, 65537});
    if (hostSizesPast32Bits) {
        EXPECT_EQ("X has 4295032832 columns; at most 2147483647 are supported.\n",
                  callError(loadModule("l2unit"), 1, {empty.get()}));
    } else {
        host::Result result = loadModule("l2unit").call(1, {empty.get()});
        EXPECT_EQ((std::vector<std::size_t>{0, 65536}), host::dims(result.outputs[0].get()));
    }
}

}  // namespace
