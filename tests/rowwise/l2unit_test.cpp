// l2unit and l2unit_typed in the stand-in host.
#include "rowwiseTest.h"

namespace {

const double inf = std::numeric_limits<double>::infinity();
const double nan = std::numeric_limits<double>::quiet_NaN();
const float infF = std::numeric_limits<float>::infinity();
const float nanF = std::numeric_limits<float>::quiet_NaN();

// l2unit accepts only dense double input, while l2unit_typed also accepts single. That is why the
// double cases below run through both modules and the single cases only through l2unit_typed.
const host::Module& l2unit() { return loadModule("l2unit"); }
const host::Module& l2unitTyped() { return loadModule("l2unit_typed"); }

// Calls the module with X as its sole input and one requested output, then returns that output's
// values. X is laid out column by column, so element (i, j) of an M-row input sits at i + j * M.
// The checks on class, missing imaginary part, printed text and untouched input therefore run for
// every case that goes through here. The output's dimensions are not checked, so tests that care
// about shape call the module themselves.
template <class T>
std::vector<T> normalised(const host::Module& module, const std::vector<std::size_t>& dims,
                          const std::vector<T>& X) {
    host::Array input = makeArray<T>(dims, X);
    host::Result result = module.call(1, {input.get()});
    const mxArray* Y = result.outputs[0].get();
    EXPECT_EQ(classOf<T>(), mxGetClassID(Y));
    EXPECT_EQ(nullptr, host::imagData(Y));
    EXPECT_TRUE(result.printed.empty());
    // The input is read back only after the call, so a module that wrote its result into X would
    // be caught here.
    EXPECT_TRUE(sameBits(X, valuesOf<T>(input.get()))) << "the input was changed";
    return valuesOf<T>(Y);
}

TEST(L2unit, ExportsTheVersionText) {
    EXPECT_STREQ("MATLAB R14 native", l2unit().version());
    EXPECT_STREQ("MATLAB R14 native", l2unitTyped().version());
}

// Rows of one M x N double input with what each must become, in both double modules.
TEST(L2unit, WorkedRowsInDouble) {
    const double below1 = std::nextafter(1.0, 0.0);  // 1 - 2^-53
    // Each expected value follows from multiplying by a rounded reciprocal, not from dividing by
    // the norm: 49 / 49 would be exactly 1, but 49 * (1/49) lands one step below. An infinite sum
    // gives a reciprocal of 0, so inf * 0 is NaN while 2 and -3 become 0 and -0. For 2^512 the
    // square is 2^1024, which overflows to infinity, so even finite entries turn into 0. For 2^511
    // the square 2^1022 still fits, and the added 1 is lost in rounding.
    const struct {
        const char* what;
        std::vector<double> row, expected;
    } cases[] = {
        {"49 * (1/49) rounds below 1", {49}, {below1}},
        {"3 * (1/3) rounds to 1", {3}, {1}},
        {"row of zeros", {0, 0, -0.0}, {nan, nan, nan}},
        {"infinity", {inf, 2, -3}, {nan, 0, -0.0}},
        {"NaN spoils its row", {1, nan, 2}, {nan, nan, nan}},
        {"square overflows", {std::ldexp(1, 512), 1}, {0, 0}},
        {"largest square that does not", {std::ldexp(1, 511), 1}, {1, std::ldexp(1, -511)}},
        {"2^64 in double", {std::ldexp(1, 64), 1}, {1, std::ldexp(1, -64)}},
        // The sum is 0 as for a row of zeros, but only zeros times 1/0 give NaN.
        {"squares underflow to zero", {1e-170, -1e-170, 0}, {inf, -inf, nan}},
        {"negative zero stays", {-0.0, 3, 4}, {-0.0, 3 * (1.0 / 5), 4 * (1.0 / 5)}},
    };
    for (const host::Module* module : {&l2unit(), &l2unitTyped()}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(c.what);
            const std::size_t N = c.row.size();
            EXPECT_TRUE(sameBits(c.expected, normalised<double>(*module, {1, N}, c.row)));
        }
    }
}

TEST(L2unit, WorkedRowsInSingle) {
    const float fifth = static_cast<float>(1.0 / 5);  // the reciprocal, rounded to single
    // The squares are summed in single precision, so the limits are much nearer than in double.
    // 2^64 squared is 2^128, past the largest float, and the row becomes zeros, whereas the same
    // row in double gives 1 and 2^-64. Likewise 1e-25 squared is about 1e-50, which underflows to
    // 0 and makes the reciprocal infinite. An accumulator widened to double would break both rows.
    const struct {
        const char* what;
        std::vector<float> row, expected;
    } cases[] = {
        {"41 * (1/41) rounds below 1", {41}, {std::nextafter(1.0f, 0.0f)}},
        {"row of zeros", {0, 0}, {nanF, nanF}},
        {"infinity", {infF, 2, -3}, {nanF, 0, -0.0f}},
        {"single sum overflows", {std::ldexp(1.0f, 64), 1}, {0, 0}},
        {"squares underflow to zero", {1e-25f, -1e-25f, 0}, {infF, -infF, nanF}},
        {"negative zero stays", {3, -0.0f, 4}, {3 * fifth, -0.0f, 4 * fifth}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_TRUE(sameBits(c.expected, normalised<float>(l2unitTyped(), {1, c.row.size()}, c.row)));
    }
}

TEST(L2unit, ZeroRowLeavesTheOtherRowsAlone) {
    // Rows (3, 4), (0, 0), (-5, 12) in column-major order.
    const std::vector<double> X{3, 0, -5, 4, 0, 12};
    const std::vector<double> Y = normalised<double>(l2unit(), {3, 2}, X);
    // The row norms are 5, 0 and 13. With three rows, the zero row occupies positions 1 and 4, and
    // NaN must appear there and nowhere else.
    EXPECT_TRUE(sameBits({3 * (1.0 / 5), nan, -5 * (1.0 / 13), 4 * (1.0 / 5), nan, 12 * (1.0 / 13)}, Y));
    const std::vector<float> Yf =
        normalised<float>(l2unitTyped(), {3, 2}, std::vector<float>(X.begin(), X.end()));
    EXPECT_TRUE(std::isnan(Yf[1]) && std::isnan(Yf[4]));
    EXPECT_EQ(3 * static_cast<float>(1.0 / 5), Yf[0]);
}

// Floating-point addition depends on its order, so bit equality holds only if each path adds a
// row's squares from the first column to the last, as the reference loop does. Working on several
// rows at once keeps that order; summing across columns in lanes would not.
TEST(L2unit, EveryPathMatchesThePlainLoopBitForBit) {
    // Fixed starting seed, advanced twice per shape: failures repeat from run to run, and the
    // double and single data come from different draws.
    unsigned seed = 1;
    for (const Shape& shape : comparisonShapes()) {
        const std::size_t count = static_cast<std::size_t>(shape.M) * shape.N;
        const std::vector<std::size_t> dims{std::size_t(shape.M), std::size_t(shape.N)};
        const std::vector<double> X = randomValues<double>(count, seed++);
        // The expected values do not depend on the vector path, so they are computed once per
        // shape and compared with the result of every path.
        const std::vector<double> expected = referenceL2unit(X, shape.M, shape.N);
        const std::vector<float> Xf = randomValues<float>(count, seed++);
        const std::vector<float> expectedF = referenceL2unit(Xf, shape.M, shape.N);
        for (const char* path : simdPaths()) {
            SCOPED_TRACE(testing::Message() << shape.M << "x" << shape.N << " " << path);
            // The object must stay alive through the three calls below, so it is a named local and
            // not a temporary.
            SimdPath use(path);
            EXPECT_TRUE(sameBits(expected, normalised<double>(l2unit(), dims, X)));
            EXPECT_TRUE(sameBits(expected, normalised<double>(l2unitTyped(), dims, X)));
            EXPECT_TRUE(sameBits(expectedF, normalised<float>(l2unitTyped(), dims, Xf)));
        }
    }
}

// Special values in every lane of the vectors and in the rows past the last whole vector.
TEST(L2unit, SpecialValuesOnEveryPath) {
    // 67 rows leave 3 over after whole vectors of 4, 8 or 16 rows, so both the vector code and the
    // leftover rows meet special values.
    const int M = 67, N = 6;
    const double huge = std::ldexp(1, 512), tiny = 1e-170;
    const std::vector<std::vector<double>> rows{
        {inf, 2, -3, 0, 1, 1},     {1, nan, 2, 3, 4, 5},     {0, 0, -0.0, 0, 0, 0}, {huge, 1, 1, 1, 1, 1},
        {tiny, -tiny, 0, 0, 0, 0}, {-0.0, 3, 4, -inf, 5, 6}, {1, 2, 3, 4, 5, 6}};
    std::vector<double> X(static_cast<std::size_t>(M) * N);
    // Stepping by 5 through 7 patterns visits all of them in each run of 7 rows, since 5 and 7
    // share no factor: patterns 0, 5, 3, 1, 6, 4, 2. Seven also shares no factor with the vector
    // widths, so a pattern moves to another lane from one vector to the next. The last three rows,
    // 64 to 66, take patterns 5, 3 and 1: the negative infinity, the overflowing square and the
    // NaN.
    for (int i = 0; i < M; ++i)
        for (int j = 0; j < N; ++j) X[i + j * M] = rows[(i * 5) % rows.size()][j];
    // In single, 1e-170 rounds to zero, so the row that tests underflowing squares in double
    // becomes another row of signed zeros here.
    const std::vector<float> Xf(X.begin(), X.end());
    for (const char* path : simdPaths()) {
        SCOPED_TRACE(path);
        SimdPath use(path);
        EXPECT_TRUE(sameBits(referenceL2unit(X, M, N), normalised<double>(l2unit(), {67, 6}, X)));
        EXPECT_TRUE(sameBits(referenceL2unit(Xf, M, N), normalised<float>(l2unitTyped(), {67, 6}, Xf)));
    }
}

TEST(L2unit, TrailingDimensionsFoldIntoColumns) {
    const std::vector<double> X = randomValues<double>(3 * 2 * 4, 5);
    const std::vector<float> Xf = randomValues<float>(3 * 2 * 4, 6);
    for (const host::Module* module : {&l2unit(), &l2unitTyped()}) {
        host::Array input = makeArray<double>({3, 2, 4}, X);
        host::Result result = module->call(1, {input.get()});
        // Dimensions after the first are multiplied together, 2 * 4 = 8 columns, and the output
        // keeps that two-dimensional shape instead of returning to 3 x 2 x 4.
        EXPECT_EQ((std::vector<std::size_t>{3, 8}), host::dims(result.outputs[0].get()));
        EXPECT_TRUE(sameBits(referenceL2unit(X, 3, 8), host::values(result.outputs[0].get())));
    }
    host::Array input = makeArray<float>({3, 2, 4}, Xf);
    host::Result result = l2unitTyped().call(1, {input.get()});
    EXPECT_EQ((std::vector<std::size_t>{3, 8}), host::dims(result.outputs[0].get()));
    EXPECT_TRUE(sameBits(referenceL2unit(Xf, 3, 8), host::singleValues(result.outputs[0].get())));
}

TEST(L2unit, EmptyInputsGiveEmptyOutputsOfTheirShape) {
    // The folding of trailing dimensions applies to empty inputs too: 2 x 3 x 0 becomes 2 x 0,
    // since 3 * 0 = 0. The output must also keep the input's class although it holds no elements.
    const struct {
        const host::Module* module;
        mxClassID classid;
        std::vector<std::size_t> dims, expected;
    } cases[] = {
        {&l2unit(), mxDOUBLE_CLASS, {0, 5}, {0, 5}},      {&l2unit(), mxDOUBLE_CLASS, {4, 0}, {4, 0}},
        {&l2unit(), mxDOUBLE_CLASS, {2, 3, 0}, {2, 0}},   {&l2unitTyped(), mxSINGLE_CLASS, {0, 0}, {0, 0}},
        {&l2unitTyped(), mxSINGLE_CLASS, {6, 0}, {6, 0}},
    };
    for (const auto& c : cases) {
        host::Array input = host::create(c.classid, c.dims);
        host::Result result = c.module->call(1, {input.get()});
        EXPECT_EQ(c.expected, host::dims(result.outputs[0].get()));
        EXPECT_EQ(c.classid, mxGetClassID(result.outputs[0].get()));
    }
}

TEST(L2unit, ComplexInputReadsTheRealPart) {
    for (const host::Module* module : {&l2unit(), &l2unitTyped()}) {
        host::Array input = host::create(mxDOUBLE_CLASS, {1, 2}, true);
        host::data<double>(input.get())[0] = 3;
        host::data<double>(input.get())[1] = 4;
        // A norm that included this imaginary part would be about 100.1 instead of 5, so the
        // expected 3 * (1/5) and 4 * (1/5) show that it is left out.
        static_cast<double*>(host::imagData(input.get()))[0] = 100;
        host::Result result = module->call(1, {input.get()});
        EXPECT_EQ((std::vector<double>{3 * (1.0 / 5), 4 * (1.0 / 5)}), host::values(result.outputs[0].get()));
        EXPECT_EQ(nullptr, host::imagData(result.outputs[0].get()));
    }
    host::Array input = host::create(mxSINGLE_CLASS, {2, 1}, true);
    host::data<float>(input.get())[0] = 3;
    host::data<float>(input.get())[1] = 4;
    host::Result result = l2unitTyped().call(1, {input.get()});
    // A 2 x 1 input has two rows of one element, so each is divided by its own size: 3 * (1/3)
    // rounds to 1 in single, and 4 * (1/4) is exactly 1. Treating it as one row would give about
    // 0.6 and 0.8.
    EXPECT_EQ((std::vector<float>{1, 1}), host::singleValues(result.outputs[0].get()));
}

TEST(L2unit, IgnoresExtraInputsAndFillsSlotOneWithoutRequest) {
    host::Array X = host::doubles(2, 2, {3, 5, 4, 12});
    // A char array would be rejected as X, so the call succeeds only if inputs after the first are
    // not checked.
    host::Array extra = host::create(mxCHAR_CLASS, {1, 3});
    for (const host::Module* module : {&l2unit(), &l2unitTyped()}) {
        // Zero requested outputs still yields one, which MATLAB uses for ans. The two ASSERT
        // checks stop the test before a missing output is dereferenced.
        host::Result result = module->call(0, {X.get(), extra.get(), X.get()});
        ASSERT_EQ(1u, result.outputs.size());
        ASSERT_NE(nullptr, result.outputs[0]);
        EXPECT_TRUE(
            sameBits(referenceL2unit<double>({3, 5, 4, 12}, 2, 2), host::values(result.outputs[0].get())));
    }
}

TEST(L2unit, RejectsWhatItCannotRead) {
    host::Array singleX = host::singles(2, 2);
    host::Array intX = host::create(mxINT32_CLASS, {2, 2});
    host::Array logicalX = host::create(mxLOGICAL_CLASS, {2, 2});
    host::Array charX = host::create(mxCHAR_CLASS, {1, 4});
    host::Array sparseX = host::createSparse(4, 4, 1);
    // 65536 * 32768 is 2^31, one element more than the limit of 2^31 - 1, though each dimension
    // alone is well within it.
    host::Array tooManyPositions = host::createUnbacked(mxDOUBLE_CLASS, {65536, 32768});
    // The columns fold to 65536 * 16384 = 2^30, which still fits; only the product with the 2 rows
    // passes the limit. The message reports the folded count.
    host::Array tooManyPositions3d = host::createUnbacked(mxSINGLE_CLASS, {2, 65536, 16384});
    // With no columns there are no elements, so the element limit cannot catch this input and the
    // row count needs its own check. The next array does the same for columns.
    host::Array tooManyRows = host::createUnbacked(mxDOUBLE_CLASS, {std::size_t(1) << 31, 0});
    host::Array tooManyColumns = host::createUnbacked(mxSINGLE_CLASS, {0, std::size_t(1) << 31});

    // The host's creation calls take 32-bit sizes, so even an empty result of more rows
    // or columns than 2^31 - 1 cannot be made: such an X is rejected.
    const char* tooManyElements =
        "X has 65536 rows and 32768 columns, 2147483648 elements; at most 2147483647 are supported.\n";
    const char* notDouble = "X should be a dense double array.\n";
    const char* notFloating = "X should be a dense double or single array.\n";
    // Some cases are wrong in two ways and so fix the order of the checks: no input with three
    // outputs must report nargin, and two outputs with an unsupported class must report nargout.
    // Reordering the checks in a module would change which message the caller sees.
    const struct {
        const char* name;
        int nlhs;
        const mxArray* input;  // nullptr: no input at all
        const char* reason;
        const char* message;
    } cases[] = {
        {"l2unit", 1, nullptr, "nargin", "l2unit needs at least 1 input: X.\n"},
        {"l2unit", 2, singleX.get(), "nargout", "l2unit returns one output.\n"},
        {"l2unit", 1, singleX.get(), "class", notDouble},
        {"l2unit", 1, intX.get(), "class", notDouble},
        {"l2unit", 1, sparseX.get(), "class", notDouble},
        {"l2unit", 1, tooManyPositions.get(), "size", tooManyElements},
        {"l2unit", 1, tooManyRows.get(), "size",
         "X has 2147483648 rows; at most 2147483647 are supported.\n"},
        {"l2unit_typed", 1, nullptr, "nargin", "l2unit_typed needs at least 1 input: X.\n"},
        {"l2unit_typed", 3, nullptr, "nargin", "l2unit_typed needs at least 1 input: X.\n"},
        {"l2unit_typed", 2, intX.get(), "nargout", "l2unit_typed returns one output.\n"},
        {"l2unit_typed", 1, intX.get(), "class", notFloating},
        {"l2unit_typed", 1, logicalX.get(), "class", notFloating},
        {"l2unit_typed", 1, charX.get(), "class", notFloating},
        {"l2unit_typed", 1, sparseX.get(), "class", notFloating},
        {"l2unit_typed", 1, tooManyPositions.get(), "size", tooManyElements},
        {"l2unit_typed", 1, tooManyPositions3d.get(), "size",
         "X has 2 rows and 1073741824 columns, 2147483648 elements; at most 2147483647 are supported.\n"},
        {"l2unit_typed", 1, tooManyColumns.get(), "size",
         "X has 2147483648 columns; at most 2147483647 are supported.\n"},
    };
    for (const auto& c : cases) {
        std::vector<const mxArray*> inputs;
        // A null entry stands for a call with an empty argument list, so it is skipped and not
        // passed on as a null pointer.
        if (c.input) inputs.push_back(c.input);
        // The name is a C string, so it is wrapped in std::string to compare the text and not the
        // pointers.
        const host::Module& module = std::string(c.name) == "l2unit" ? l2unit() : l2unitTyped();
        EXPECT_EQ(rejection(c.name, c.reason, c.message), callRejection(module, c.nlhs, inputs));
    }
}

}  // namespace
