// dotscale, dotscale_typed, and dotprobe's source built for Linux, in the stand-in host.
#include <memory>

#include "rowwiseTest.h"

namespace {

const double inf = std::numeric_limits<double>::infinity();
// Comparisons with this value need sameBits, which accepts any NaN for a NaN; with == a NaN
// differs even from itself.
const double nan = std::numeric_limits<double>::quiet_NaN();

// loadModule keeps what it has loaded until the program ends, so these references and the pointers
// taken from them stay valid across tests.
const host::Module& dotscale() { return loadModule("dotscale"); }
const host::Module& dotscaleTyped() { return loadModule("dotscale_typed"); }
// dotprobe ships for 32-bit Windows only; this Linux build of the same source lets
// its entry run here.
const host::Module& dotprobe() {
    // Loaded from its own path, not looked up through loadModule and the manifest. The static
    // keeps one copy, loaded at the first call.
    static const std::unique_ptr<host::Module> module = std::make_unique<host::Module>(DOTPROBE_MODULE);
    return *module;
}

// The modules that must agree on double input. Tests with single input call dotscaleTyped alone.
std::vector<const host::Module*> doubleModules() { return {&dotscale(), &dotscaleTyped(), &dotprobe()}; }

// Calls the module with A, B and C all shaped as dims and returns the values of D. On the way it
// checks what should hold for any successful call: D has the class of the inputs and no imaginary
// part, nothing was printed, and the inputs still hold their bits. These are EXPECT checks, so a
// failure is recorded and the values are still returned for the caller's own comparison.
template <class T>
std::vector<T> scaled(const host::Module& module, const std::vector<std::size_t>& dims,
                      const std::vector<T>& A, const std::vector<T>& B, const std::vector<T>& C) {
    host::Array a = makeArray<T>(dims, A), b = makeArray<T>(dims, B), c = makeArray<T>(dims, C);
    host::Result result = module.call(1, {a.get(), b.get(), c.get()});
    const mxArray* D = result.outputs[0].get();
    EXPECT_EQ(classOf<T>(), mxGetClassID(D));
    EXPECT_EQ(nullptr, host::imagData(D));
    EXPECT_TRUE(result.printed.empty());
    EXPECT_TRUE(sameBits(A, valuesOf<T>(a.get())) && sameBits(B, valuesOf<T>(b.get())) &&
                sameBits(C, valuesOf<T>(c.get())))
        << "an input was changed";
    return valuesOf<T>(D);
}

TEST(Dotscale, ExportsTheVersionText) {
    EXPECT_STREQ("MATLAB R14 native", dotscale().version());
    EXPECT_STREQ("MATLAB R14 native", dotscaleTyped().version());
}

// One row each: A and B give the dot product, C is scaled by it.
TEST(Dotscale, WorkedRowsInDouble) {
    // Doubles near 1e16 are 2 apart, so 1e16 + 1 rounds back to 1e16 and adding -1e16 leaves 0,
    // provided the terms are added in column order. Scaling C by that 0 gives 0, -0 and 0, and
    // sameBits tells the two zeros apart. The square of 1e200 overflows to inf, and inf times the
    // 0 in C is NaN. The plain row is 4 + 10 + 18 = 32, which scales 1, -0.5 and 0 to 32, -16 and
    // 0.
    const double big = 1e16, huge = 1e200;
    const struct {
        const char* what;
        std::vector<double> a, b, c, expected;
    } cases[] = {
        {"1e16 + 1 rounds to 1e16 before -1e16 is added",
         {big, 1, -big},
         {1, 1, 1},
         {2, -3, 0.5},
         {0, -0.0, 0}},
        {"exact cancellation gives +0", {2, -3, 0}, {3, 2, 5}, {-5, inf, 7}, {-0.0, nan, 0}},
        {"overflowing dot product", {huge, 1, 0}, {huge, 1, 1}, {2, -3, 0}, {inf, -inf, nan}},
        {"NaN spoils its row", {1, nan, 1}, {1, 1, 1}, {1, 2, 3}, {nan, nan, nan}},
        {"plain row", {1, 2, 3}, {4, 5, 6}, {1, -0.5, 0}, {32, -16, 0}},
    };
    for (const host::Module* module : doubleModules()) {
        for (const auto& c : cases) {
            SCOPED_TRACE(c.what);
            EXPECT_TRUE(sameBits(c.expected, scaled<double>(*module, {1, c.a.size()}, c.a, c.b, c.c)));
        }
    }
}

// The worked rows again, down 67 rows: in every lane of the vectors and in the rows
// past the last whole vector, on every path.
TEST(Dotscale, SpecialRowsOnEveryPath) {
    // 67 is 64 + 3: vectors of 4, 8 or 16 elements all leave three rows over for the code that
    // finishes the column.
    const int M = 67, N = 3;
    const double big = 1e16, huge = 1e200;
    const std::vector<std::vector<double>> a{
        {big, 1, -big}, {2, -3, 0}, {huge, 1, 0}, {1, nan, 1}, {1, 2, 3}},
        b{{1, 1, 1}, {3, 2, 5}, {huge, 1, 1}, {1, 1, 1}, {4, 5, 6}},
        c{{2, -3, 0.5}, {-5, inf, 7}, {2, -3, 0}, {1, 2, 3}, {1, -0.5, 0}};
    std::vector<double> A(M * N), B(M * N), C(M * N);
    for (int i = 0; i < M; ++i) {
        // Steps through the five worked rows in the order 0, 3, 1, 4, 2, so neighbouring rows
        // differ. Since 5 shares no factor with a vector width of 8, a given lane meets all five
        // within 40 rows. The last three rows, 64 to 66, get cases 2, 0 and 3.
        const std::size_t row = static_cast<std::size_t>(i * 3) % a.size();
        for (int k = 0; k < N; ++k) {
            // Arrays are stored column by column, so the elements of one row lie M apart.
            A[i + k * M] = a[row][k];
            B[i + k * M] = b[row][k];
            C[i + k * M] = c[row][k];
        }
    }
    const std::vector<float> Af(A.begin(), A.end()), Bf(B.begin(), B.end()), Cf(C.begin(), C.end());
    for (const char* path : simdPaths()) {
        SCOPED_TRACE(path);
        // Has to be a named object: the path is set only while it lives, and a temporary would
        // restore the variable before the calls below.
        SimdPath use(path);
        for (const host::Module* module : doubleModules())
            EXPECT_TRUE(
                sameBits(referenceDotscale(A, B, C, M, N), scaled<double>(*module, {67, 3}, A, B, C)));
        EXPECT_TRUE(sameBits(referenceDotscale(Af, Bf, Cf, M, N),
                             scaled<float>(dotscaleTyped(), {67, 3}, Af, Bf, Cf)));
    }
}

TEST(Dotscale, SingleSumsRoundInSingle) {
    // 2^24 + 1 is not a single: the single dot product cancels to 0, the double one is 1.
    const std::vector<float> a{16777216.0f, 1, -16777216.0f}, b{1, 1, 1}, c{2, -3, 0.25f};
    EXPECT_TRUE(sameBits({0, -0.0f, 0}, scaled<float>(dotscaleTyped(), {1, 3}, a, b, c)));
    // The same numbers as doubles: 16777216 + 1 is exact, the sum is 1, and so D has to equal C
    // bit for bit.
    const std::vector<double> ad(a.begin(), a.end()), bd(b.begin(), b.end()), cd(c.begin(), c.end());
    EXPECT_TRUE(sameBits(cd, scaled<double>(dotscaleTyped(), {1, 3}, ad, bd, cd)));
}

TEST(Dotscale, EveryPathMatchesThePlainLoopBitForBit) {
    // Raised after each array, so A, B and C differ from one another and from shape to shape: the
    // first shape uses 100 to 102 for its doubles and 103 to 105 for its singles.
    unsigned seed = 100;
    for (const Shape& shape : comparisonShapes()) {
        const std::size_t count = static_cast<std::size_t>(shape.M) * shape.N;
        const std::vector<std::size_t> dims{std::size_t(shape.M), std::size_t(shape.N)};
        const std::vector<double> A = randomValues<double>(count, seed++),
                                  B = randomValues<double>(count, seed++),
                                  C = randomValues<double>(count, seed++);
        // Worked out once per shape, outside the loop over paths, so that all paths and modules
        // are held to the same bits.
        const std::vector<double> expected = referenceDotscale(A, B, C, shape.M, shape.N);
        const std::vector<float> Af = randomValues<float>(count, seed++),
                                 Bf = randomValues<float>(count, seed++),
                                 Cf = randomValues<float>(count, seed++);
        const std::vector<float> expectedF = referenceDotscale(Af, Bf, Cf, shape.M, shape.N);
        for (const char* path : simdPaths()) {
            SCOPED_TRACE(testing::Message() << shape.M << "x" << shape.N << " " << path);
            SimdPath use(path);
            for (const host::Module* module : doubleModules())
                EXPECT_TRUE(sameBits(expected, scaled<double>(*module, dims, A, B, C)));
            EXPECT_TRUE(sameBits(expectedF, scaled<float>(dotscaleTyped(), dims, Af, Bf, Cf)));
        }
    }
}

TEST(Dotscale, ShapesComeFromTheThirdInput) {
    // C is 2 x 3 x 2, handled as 2 x 6; A (12 x 1) and B (3 x 4) are read in storage
    // order as 2 x 6 too.
    const std::vector<double> A = randomValues<double>(12, 7), B = randomValues<double>(12, 8),
                              C = randomValues<double>(12, 9);
    host::Array a = makeArray<double>({12, 1}, A), b = makeArray<double>({3, 4}, B),
                c = makeArray<double>({2, 3, 2}, C);
    // With M = 2, the element of row i and column k is number i + 2k in all three inputs, whatever
    // shape A and B have themselves.
    const std::vector<double> expected = referenceDotscale(A, B, C, 2, 6);
    for (const host::Module* module : doubleModules()) {
        host::Result result = module->call(1, {a.get(), b.get(), c.get()});
        // The output takes the flattened shape, 2 x 6, and not C's own 2 x 3 x 2.
        EXPECT_EQ((std::vector<std::size_t>{2, 6}), host::dims(result.outputs[0].get()));
        EXPECT_TRUE(sameBits(expected, host::values(result.outputs[0].get())));
    }
}

TEST(Dotscale, ExtraElementsOfAAndBAreNotRead) {
    // A and B longer than C: only their first M*N elements count.
    host::Array a = host::doubles(1, 5, {1, 2, 99, 99, 99});
    // 1*3 + 2*4 = 11 scales C to 11 and -11. Reading one element too many would bring a NaN into
    // the sum and so into the result.
    host::Array b = host::doubles(5, 1, {3, 4, nan, nan, nan});
    host::Array c = host::doubles(1, 2, {1, -1});
    for (const host::Module* module : doubleModules()) {
        host::Result result = module->call(1, {a.get(), b.get(), c.get()});
        EXPECT_EQ((std::vector<double>{11, -11}), host::values(result.outputs[0].get()));
    }
}

TEST(Dotscale, EmptyInputsGiveEmptyOutputsOfTheirShape) {
    const std::vector<std::vector<std::size_t>> shapes{{0, 4}, {3, 0}, {0, 0}, {2, 2, 0}};
    for (const auto& dims : shapes) {
        host::Array empty = host::create(mxDOUBLE_CLASS, dims);
        host::Array emptySingle = host::create(mxSINGLE_CLASS, dims);
        // The columns are the product of the dimensions after the first. Writing 0 for more than
        // two dimensions fits the one such shape here, 2 x 2 x 0; a shape with a nonzero product
        // would need it computed.
        const std::vector<std::size_t> expected{dims[0], dims.size() > 2 ? 0 : dims[1]};
        for (const host::Module* module : doubleModules()) {
            host::Result result = module->call(1, {empty.get(), empty.get(), empty.get()});
            EXPECT_EQ(expected, host::dims(result.outputs[0].get()));
        }
        host::Result result =
            dotscaleTyped().call(1, {emptySingle.get(), emptySingle.get(), emptySingle.get()});
        EXPECT_EQ(expected, host::dims(result.outputs[0].get()));
        EXPECT_EQ(mxSINGLE_CLASS, mxGetClassID(result.outputs[0].get()));
    }
}

TEST(Dotscale, ComplexInputsReadTheirRealParts) {
    host::Array a = host::create(mxDOUBLE_CLASS, {1, 2}, true);
    host::Array b = host::doubles(1, 2, {3, 4});
    host::Array c = host::create(mxDOUBLE_CLASS, {1, 2}, true);
    host::data<double>(a.get())[0] = 1;
    host::data<double>(a.get())[1] = 2;
    host::data<double>(c.get())[0] = 1;
    host::data<double>(c.get())[1] = -2;
    // Imaginary values that would show if they were used: the real parts alone give 1*3 + 2*4 =
    // 11, and so 11 and -22. The output must be real as well, though A and C are complex.
    static_cast<double*>(host::imagData(a.get()))[0] = 50;
    static_cast<double*>(host::imagData(c.get()))[1] = 60;
    for (const host::Module* module : doubleModules()) {
        host::Result result = module->call(1, {a.get(), b.get(), c.get()});
        EXPECT_EQ((std::vector<double>{11, -22}), host::values(result.outputs[0].get()));
        EXPECT_EQ(nullptr, host::imagData(result.outputs[0].get()));
    }
}

TEST(Dotscale, IgnoresExtraInputsAndFillsSlotOneWithoutRequest) {
    host::Array a = host::doubles(2, 1, {2, 3});
    host::Array extra = host::create(mxCHAR_CLASS, {1, 3});
    for (const host::Module* module : doubleModules()) {
        // Asks for 0 outputs and still expects one array back. The input is a single column, so
        // each row gives its cube: 2*2*2 = 8 and 3*3*3 = 27. The fourth input is a char array,
        // which must not lead to a rejection.
        host::Result result = module->call(0, {a.get(), a.get(), a.get(), extra.get()});
        // ASSERT, not EXPECT, because the lines below index and read this output.
        ASSERT_EQ(1u, result.outputs.size());
        ASSERT_NE(nullptr, result.outputs[0]);
        EXPECT_EQ((std::vector<double>{8, 27}), host::values(result.outputs[0].get()));
    }
}

TEST(Dotscale, RejectsWhatItCannotRead) {
    host::Array d = host::doubles(2, 3);
    host::Array s = host::singles(2, 3);
    host::Array i = host::create(mxINT32_CLASS, {2, 3});
    host::Array sparse = host::createSparse(2, 3, 1);
    // Five elements, one fewer than the six of the 2 x 3 arrays, so these just miss the required
    // length.
    host::Array shortD = host::doubles(5, 1);
    host::Array shortS = host::singles(1, 5);
    // 65536 * 32768 is 2^31, one more than the largest 32-bit signed int. In the other array the
    // 2^30 x 2 trailing dimensions make 2^31 columns, so there the column count alone is past the
    // limit.
    host::Array hugeC = host::createUnbacked(mxDOUBLE_CLASS, {65536, 32768});
    host::Array hugeCs = host::createUnbacked(mxSINGLE_CLASS, {2, 1u << 30, 2});

    // Expected although A and B are too short in that case as well: the limit on C is checked
    // before the lengths of A and B.
    const char* tooLarge =
        "C has 65536 rows and 32768 columns, 2147483648 elements; at most 2147483647 are supported.\n";
    struct Case {
        int nlhs;
        std::vector<const mxArray*> inputs;
        const char* reason;
        const char* message;
    };
    // dotprobe is dotscale's source under its own name, which its identifiers and
    // messages carry.
    const std::vector<Case> doubleCases{
        {1, {}, "nargin", "NAME needs at least 3 inputs: A, B and C.\n"},
        {1, {d.get(), d.get()}, "nargin", "NAME needs at least 3 inputs: A, B and C.\n"},
        {2, {d.get(), d.get(), d.get()}, "nargout", "NAME returns one output.\n"},
        {1, {s.get(), d.get(), d.get()}, "class", "A should be a dense double array.\n"},
        {1, {d.get(), i.get(), d.get()}, "class", "B should be a dense double array.\n"},
        {1, {d.get(), d.get(), sparse.get()}, "class", "C should be a dense double array.\n"},
        {1, {shortD.get(), d.get(), d.get()}, "size", "A should have at least 6 elements, as many as C.\n"},
        {1, {d.get(), shortD.get(), d.get()}, "size", "B should have at least 6 elements, as many as C.\n"},
        {1, {shortD.get(), shortD.get(), hugeC.get()}, "size", tooLarge},
    };
    for (const auto& [name, module] :
         {std::pair{"dotscale", &dotscale()}, std::pair{"dotprobe", &dotprobe()}}) {
        for (const Case& c : doubleCases) {
            std::string message = c.message;
            // Only a message that begins with the placeholder is changed; those that begin with A,
            // B or C are the same for both modules.
            if (message.rfind("NAME", 0) == 0) message.replace(0, 4, name);
            EXPECT_EQ(rejection(name, c.reason, message), callRejection(*module, c.nlhs, c.inputs));
        }
    }

    // Here A chooses the class and B and C have to follow it: with a single A, a double B is
    // refused as not single, and with a double A, a single C as not double. An int32 or sparse A
    // is refused before B and C matter.
    const std::vector<Case> typedCases{
        {1, {d.get(), d.get()}, "nargin", "dotscale_typed needs at least 3 inputs: A, B and C.\n"},
        {3, {d.get(), d.get(), d.get()}, "nargout", "dotscale_typed returns one output.\n"},
        {1, {i.get(), i.get(), i.get()}, "class", "A should be a dense double or single array.\n"},
        {1, {sparse.get(), d.get(), d.get()}, "class", "A should be a dense double or single array.\n"},
        {1, {s.get(), d.get(), s.get()}, "class", "B should be a dense single array, like A.\n"},
        {1, {d.get(), d.get(), s.get()}, "class", "C should be a dense double array, like A.\n"},
        {1, {d.get(), sparse.get(), d.get()}, "class", "B should be a dense double array, like A.\n"},
        {1, {s.get(), shortS.get(), s.get()}, "size", "B should have at least 6 elements, as many as C.\n"},
        {1,
         {shortS.get(), shortS.get(), hugeCs.get()},
         "size",
         "C has 2147483648 columns; at most 2147483647 are supported.\n"},
    };
    // callRejection also checks that the failed call left no arrays behind, so these rows cover
    // cleanup as well as the text.
    for (const Case& c : typedCases)
        EXPECT_EQ(rejection("dotscale_typed", c.reason, c.message),
                  callRejection(dotscaleTyped(), c.nlhs, c.inputs));
}

}  // namespace
