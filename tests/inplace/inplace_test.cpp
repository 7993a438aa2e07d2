/*
 * Loads the ip modules by name, calls them on host arrays and checks what they leave in their
 * first input, since they return no output. update makes a call that has to succeed; the tests
 * then compare A with hand-worked values or with the plain reference loops, mostly bit for bit.
 * Those loops work in place, from the first element on in storage order, so they also predict the
 * result when the second input is A itself. Calls that have to fail go through callRejection,
 * which yields the identifier and message to compare.
 */
#include "moduleTest.h"

#include <cmath>
#include <limits>
#include <random>

namespace {

const float inf = std::numeric_limits<float>::infinity();
const float nan = std::numeric_limits<float>::quiet_NaN();

const host::Module& module(const std::string& name) { return loadModule(name); }

// A successful in-place call: no output slot filled, nothing printed.
void update(const std::string& name, const mxArray* A, const mxArray* second) {
    host::Result result = module(name).call(0, {A, second});
    // Even with nlhs 0 there is one output slot, since a MEX function may set plhs[0] for ans. The
    // assertion guards the index below, but on failure it leaves only update, not the calling
    // test.
    ASSERT_EQ(1u, result.outputs.size());
    EXPECT_EQ(nullptr, result.outputs[0].get());
    EXPECT_TRUE(result.printed.empty());
}

// The plain loops, on raw blocks so that x may share storage with A.
void referenceOuter(float* A, int M, int N, const float* x, bool subtract) {
    // The order of the loops is part of the expected result when x is A: an element written here
    // is read back as x by later products, so swapping the loops would change the sums.
    for (int i = 0; i < N; ++i)
        for (int j = 0; j < M; ++j) {
            // Holding the product in a float makes its rounding to single a step of its own before
            // the sum, which is the arithmetic the modules have to match.
            const float product = x[i] * x[j];
            // Storage is by columns, so j + i * M is row j of column i.
            A[j + i * M] = subtract ? A[j + i * M] - product : A[j + i * M] + product;
        }
}

void referenceArrayPlus(float* A, int count, const float* B) {
    // If B is A, each element reads only itself and is doubled, so the order of this loop does not
    // matter.
    for (int k = 0; k < count; ++k) A[k] = A[k] + B[k];
}

void referenceScalarPlus(float* A, int count, const float* c) {
    // c[0] is read again on each pass. If c is A, the first pass doubles it and the later elements
    // receive the doubled value.
    for (int k = 0; k < count; ++k) A[k] = A[k] + c[0];
}

// Values in [-4, 4] with a few infinities and NaNs mixed in.
std::vector<float> randomValues(std::size_t count, unsigned seed) {
    // The engine is seeded by the caller, so a rerun of the same build sees the same values and a
    // failure can be repeated.
    std::mt19937 generator(seed);
    std::uniform_real_distribution<float> value(-4.0f, 4.0f);
    std::vector<float> values(count);
    for (float& v : values) v = value(generator);
    // The special values sit at k = 5, 102, 199 and so on. As 97 % 3 is 1, they cycle: 5 % 3 = 2
    // gives -inf, 102 gives NaN, 199 gives inf. A vector of five or fewer values has none.
    for (std::size_t k = 5; k < count; k += 97) values[k] = (k % 3 == 0) ? nan : (k % 3 == 1 ? inf : -inf);
    return values;
}

TEST(IpOuter, WorkedExamples) {
    const std::vector<float> oneTwoThree{1, 2, 3};
    const struct {
        // Values are listed in storage order, column by column. In the first case A(1, 1) is the
        // fourth value, 5, and becomes 5 + x(1) * x(1) = 5 + 2 * 2 = 9.
        const char* module;
        std::vector<std::size_t> aDims;
        std::vector<float> a;
        std::vector<std::size_t> xDims;
        std::vector<float> x;
        std::vector<float> expected;
    } cases[] = {
        // 2x3 plus x = (1, 2, 3): rows gain (1, 2, 3) and (2, 4, 6); x's shape does not matter.
        {"ipOuterPlus", {2, 3}, {1, 4, 2, 5, 3, 6}, {3, 1}, oneTwoThree, {2, 6, 4, 9, 6, 12}},
        {"ipOuterPlus", {2, 3}, {1, 4, 2, 5, 3, 6}, {1, 3}, oneTwoThree, {2, 6, 4, 9, 6, 12}},
        {"ipOuterPlus", {2, 3}, {1, 4, 2, 5, 3, 6}, {1, 5}, {1, 2, 3, 99, -7}, {2, 6, 4, 9, 6, 12}},
        {"ipOuterPlus", {2, 3}, {1, 4, 2, 5, 3, 6}, {2, 2}, {1, 2, 3, 99}, {2, 6, 4, 9, 6, 12}},
        // Tall A reads x(0) to x(M - 1); trailing dimensions count as columns.
        {"ipOuterPlus", {3, 1}, {0, 0, 0}, {3, 1}, oneTwoThree, {1, 2, 3}},
        {"ipOuterPlus", {2, 2, 2}, std::vector<float>(8, 0), {4, 1}, {1, 2, 3, 4}, {1, 2, 2, 4, 3, 6, 4, 8}},
        // 3x2 minus x = (1, 2, 3): A(j, i) - x(i) x(j).
        {"ipOuterMinus", {3, 2}, {10, 10, 10, 20, 20, 20}, {3, 1}, oneTwoThree, {9, 8, 7, 18, 16, 14}},
        {"ipOuterMinus",
         {3, 3},
         std::vector<float>(9, 0),
         {3, 1},
         oneTwoThree,
         {-1, -2, -3, -2, -4, -6, -3, -6, -9}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << c.module << " case with " << c.x.size() << " x values, A " << c.a.size());
        host::Array A = host::create(mxSINGLE_CLASS, c.aDims);
        // The copy is bounded by the list, not by the array, so a case must list exactly as many
        // values as its dimensions hold.
        std::copy(c.a.begin(), c.a.end(), host::data<float>(A.get()));
        host::Array x = host::create(mxSINGLE_CLASS, c.xDims);
        std::copy(c.x.begin(), c.x.end(), host::data<float>(x.get()));
        update(c.module, A.get(), x.get());
        EXPECT_TRUE(sameBits(c.expected, host::singleValues(A.get())));
        // The second input is only read, including the surplus values 99 and -7 that the update
        // has no use for.
        EXPECT_TRUE(sameBits(c.x, host::singleValues(x.get())));
    }
}

TEST(IpOuter, RoundsEachProductToSingleBeforeTheSum) {
    // (1 + 2^-12)^2 = 1 + 2^-11 + 2^-24 rounds to 1 + 2^-11 in single precision; a fused
    // or wider sum with 1 would keep the 2^-24.
    const float x = 1.0f + std::ldexp(1.0f, -12);
    host::Array vector = host::singles(1, 1, {x});
    host::Array A = host::singles(1, 1, {-1.0f});
    update("ipOuterPlus", A.get(), vector.get());
    // -1 + (1 + 2^-11) leaves exactly 2^-11. A fused sum would give 2^-11 + 2^-24, which a float
    // can also hold, so an exact comparison tells the two apart.
    EXPECT_EQ(std::ldexp(1.0f, -11), host::singleValues(A.get())[0]);
    host::Array B = host::singles(1, 1, {1.0f});
    update("ipOuterMinus", B.get(), vector.get());
    EXPECT_EQ(-std::ldexp(1.0f, -11), host::singleValues(B.get())[0]);
}

TEST(IpOuter, MatchesThePlainLoopBitForBit) {
    const struct {
        // xLength applies to the plus only, which needs at least max(M, N) values: 5x7 needs 7 and
        // gets 9, and 130x3 gets one more than its 130.
        int M, N, xLength;
    } shapes[] = {{1, 1, 1}, {7, 5, 7}, {5, 7, 9}, {33, 17, 33}, {64, 64, 64}, {1, 40, 40}, {130, 3, 131}};
    unsigned seed = 1;
    for (const auto& s : shapes) {
        for (const bool subtract : {false, true}) {
            // ipOuterMinus rejects an A with more columns than rows, so 5x7 and 1x40 run for the
            // plus alone.
            if (subtract && s.N > s.M) continue;
            SCOPED_TRACE(testing::Message() << s.M << "x" << s.N << (subtract ? " minus" : " plus"));
            const std::vector<float> a = randomValues(static_cast<std::size_t>(s.M) * s.N, seed++);
            // The minus insists on x being exactly M x 1, so it cannot take the longer vectors.
            const std::vector<float> x = randomValues(subtract ? s.M : s.xLength, seed++);
            host::Array A = host::singles(s.M, s.N, a);
            host::Array vector = host::singles(x.size(), 1, x);
            update(subtract ? "ipOuterMinus" : "ipOuterPlus", A.get(), vector.get());
            std::vector<float> expected = a;
            referenceOuter(expected.data(), s.M, s.N, x.data(), subtract);
            EXPECT_TRUE(sameBits(expected, host::singleValues(A.get())));
        }
    }
}

TEST(IpOuter, KeepsASymmetricMatrixExactlySymmetric) {
    const int n = 37;
    std::vector<float> a = randomValues(n * n, 7);
    // Copies row j, column i, with j < i, onto its mirror image, so the part above the diagonal
    // decides both halves, including the infinities and NaNs.
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < i; ++j) a[i + j * n] = a[j + i * n];
    std::vector<float> x(n);
    std::mt19937 generator(3);
    std::uniform_real_distribution<float> value(-1.0f, 1.0f);
    // Dividing by 3 fills the low bits of the values, so the products generally need rounding.
    // Symmetry survives because x(i) * x(j) and x(j) * x(i) round alike and are added to equal
    // elements.
    for (float& v : x) v = value(generator) / 3.0f;
    host::Array vector = host::singles(n, 1, x);
    for (const char* name : {"ipOuterPlus", "ipOuterMinus"}) {
        host::Array A = host::singles(n, n, a);
        update(name, A.get(), vector.get());
        const std::vector<float> result = host::singleValues(A.get());
        for (int i = 0; i < n; ++i)
            for (int j = 0; j < i; ++j)
                ASSERT_EQ(bitsOf(result[i + j * n]), bitsOf(result[j + i * n])) << name;
    }
}

TEST(IpOuter, XSharingStorageWithASeesTheUpdatedElements) {
    // x is A's own block: A(0, 0) changes first and later products read the new value.
    const std::vector<float> small{1, 2, 3, 4, 5, 6, 7, 8, 9};
    std::vector<float> fromACopy = small;
    // Here x is read from small, which stays as it was, so element 1 becomes 2 + 1 * 2 = 4. In the
    // aliased run below it becomes 6.
    referenceOuter(fromACopy.data(), 3, 3, small.data(), false);
    std::vector<float> expected = small;
    referenceOuter(expected.data(), 3, 3, expected.data(), false);
    EXPECT_NE(fromACopy, expected);     // the fixture tells the two readings apart
    EXPECT_EQ(2 + 2 * 2, expected[1]);  // A(1, 0) + x(0) x(1), x(0) already 1 + 1 * 1

    // Square A for the plus, a column for the minus; the larger sizes take the
    // vectorised loops wherever a column does not overlap x.
    const struct {
        // The minus needs an x of M rows and one column. With x being A itself, that leaves only
        // single-column shapes.
        int M, N;
        bool subtract;
    } shapes[] = {{3, 3, false}, {37, 37, false}, {4, 1, true}, {37, 1, true}};
    for (const auto& s : shapes) {
        SCOPED_TRACE(testing::Message() << s.M << "x" << s.N);
        const std::vector<float> a =
            s.M == 3 ? small : randomValues(static_cast<std::size_t>(s.M) * s.N, 40 + s.M + s.N);
        host::Array A = host::singles(s.M, s.N, a);
        update(s.subtract ? "ipOuterMinus" : "ipOuterPlus", A.get(), A.get());
        expected = a;
        // Target and x are the same pointer, as in the module call, so the reference sees its own
        // updates too.
        referenceOuter(expected.data(), s.M, s.N, expected.data(), s.subtract);
        EXPECT_TRUE(sameBits(expected, host::singleValues(A.get())));
    }
}

TEST(IpElementwise, WorkedExamples) {
    std::vector<float> a(12), b(12);
    for (int k = 0; k < 12; ++k) {
        a[k] = static_cast<float>(k);
        // With a = k and b = 100 k the sum is 101 k, a different value at each position, so an
        // element added in the wrong place would show.
        b[k] = static_cast<float>(100 * k);
    }
    host::Array A = host::singles(3, 4, a);
    host::Array B = host::singles(3, 4, b);
    update("ipArrayPlus", A.get(), B.get());
    std::vector<float> expected(12);
    for (int k = 0; k < 12; ++k) expected[k] = static_cast<float>(101 * k);
    EXPECT_TRUE(sameBits(expected, host::singleValues(A.get())));
    EXPECT_TRUE(sameBits(b, host::singleValues(B.get())));

    // Trailing dimensions count as columns: a 2x2x2 A takes a 2x4 B.
    host::Array cube = host::create(mxSINGLE_CLASS, {2, 2, 2});
    host::Array flat = host::singles(2, 4, {1, 2, 3, 4, 5, 6, 7, 8});
    update("ipArrayPlus", cube.get(), flat.get());
    EXPECT_TRUE(sameBits({1, 2, 3, 4, 5, 6, 7, 8}, host::singleValues(cube.get())));

    // Only the first value of c in storage order is added.
    host::Array S = host::singles(2, 3, {1, 2, 3, 4, 5, 6});
    host::Array c = host::singles(2, 2, {0.5f, 10, 20, 30});
    update("ipScalarPlus", S.get(), c.get());
    // Only 0.5 is added; the 10, 20 and 30 that follow it in c have no effect.
    EXPECT_TRUE(sameBits({1.5f, 2.5f, 3.5f, 4.5f, 5.5f, 6.5f}, host::singleValues(S.get())));
}

TEST(IpElementwise, MatchesThePlainLoopBitForBit) {
    const struct { int M, N; } shapes[] = {{1, 1}, {7, 1}, {1, 9}, {33, 17}, {100, 100}};
    unsigned seed = 100;
    for (const auto& s : shapes) {
        SCOPED_TRACE(testing::Message() << s.M << "x" << s.N);
        const int count = s.M * s.N;
        const std::vector<float> a = randomValues(count, seed++);
        const std::vector<float> b = randomValues(count, seed++);
        host::Array A = host::singles(s.M, s.N, a);
        host::Array B = host::singles(s.M, s.N, b);
        update("ipArrayPlus", A.get(), B.get());
        std::vector<float> expected = a;
        referenceArrayPlus(expected.data(), count, b.data());
        EXPECT_TRUE(sameBits(expected, host::singleValues(A.get())));

        host::Array S = host::singles(s.M, s.N, a);
        // b[0] is always an ordinary number, since randomValues places its special values from
        // index 5 on; the division gives the sums something to round.
        host::Array c = host::singles(1, 1, {b[0] / 3.0f});
        update("ipScalarPlus", S.get(), c.get());
        // S started from a, not from the result of the array sum, so the reference has to start
        // there again.
        expected = a;
        referenceScalarPlus(expected.data(), count, host::data<float>(c.get()));
        EXPECT_TRUE(sameBits(expected, host::singleValues(S.get())));
    }
}

TEST(IpElementwise, SameArrayAsBothInputs) {
    const std::vector<float> a{1.5f, -2, 3, 0.25f, 8, -inf};
    host::Array A = host::singles(2, 3, a);
    update("ipArrayPlus", A.get(), A.get());
    EXPECT_TRUE(sameBits({3, -4, 6, 0.5f, 16, -inf}, host::singleValues(A.get())));

    // A(0) doubles first; every later element receives the doubled value.
    host::Array S = host::singles(2, 3, a);
    update("ipScalarPlus", S.get(), S.get());
    // 1.5 becomes 3 first, then -2 + 3 = 1, 3 + 3 = 6, 0.25 + 3 = 3.25 and 8 + 3 = 11, while -inf
    // stays.
    EXPECT_TRUE(sameBits({3, 1, 6, 3.25f, 11, -inf}, host::singleValues(S.get())));

    // Long enough for the vectorised loops.
    const std::vector<float> b = randomValues(1001, 9);
    // 7 * 143 is the 1001 values generated above.
    host::Array L = host::singles(7, 143, b);
    update("ipArrayPlus", L.get(), L.get());
    std::vector<float> expected = b;
    referenceArrayPlus(expected.data(), 1001, expected.data());
    EXPECT_TRUE(sameBits(expected, host::singleValues(L.get())));
    host::Array C = host::singles(7, 143, b);
    update("ipScalarPlus", C.get(), C.get());
    expected = b;
    referenceScalarPlus(expected.data(), 1001, expected.data());
    EXPECT_TRUE(sameBits(expected, host::singleValues(C.get())));
}

TEST(InPlace, EmptyAReadsNothingFromTheSecondInput) {
    // The second inputs have sizes but no data block: reading one would crash.
    const struct {
        const char* module;
        // Some pairs would be rejected if A had elements: an empty c, an x with too few values for
        // the plus, or a 0x3 A for the minus, which has more columns than rows. With an empty A
        // they have to succeed.
        std::vector<std::size_t> aDims, secondDims;
    } cases[] = {
        {"ipOuterPlus", {0, 3}, {0, 0}},  {"ipOuterPlus", {3, 0}, {5, 5}},
        {"ipOuterMinus", {0, 3}, {0, 1}}, {"ipOuterMinus", {3, 0}, {3, 1}},
        {"ipArrayPlus", {0, 4}, {0, 4}},  {"ipArrayPlus", {4, 0, 2}, {4, 0}},
        {"ipScalarPlus", {3, 0}, {0, 0}}, {"ipScalarPlus", {0, 0}, {4, 4}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.module);
        host::Array A = host::create(mxSINGLE_CLASS, c.aDims);
        host::Array second = host::createUnbacked(mxSINGLE_CLASS, c.secondDims);
        update(c.module, A.get(), second.get());
    }
}

TEST(InPlace, RejectsWithExactMessagesAndLeavesAUnchanged) {
    const std::vector<float> a{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
    host::Array A2x3 = host::singles(2, 3, {a.begin(), a.begin() + 6});
    host::Array A3x3 = host::singles(3, 3, {a.begin(), a.begin() + 9});
    host::Array A3x4 = host::singles(3, 4, a);
    host::Array A4x2 = host::singles(4, 2, {a.begin(), a.begin() + 8});
    host::Array x2 = host::singles(2, 1, {1, 2});
    host::Array x3 = host::singles(3, 1, {1, 2, 3});
    host::Array x1x3 = host::singles(1, 3, {1, 2, 3});
    host::Array x3x2 = host::singles(3, 2);
    host::Array B4x3 = host::singles(4, 3);
    host::Array B3x5 = host::singles(3, 5);
    host::Array B3x4 = host::singles(3, 4);
    host::Array noValues = host::singles(0, 0);
    host::Array doubleA = host::doubles(3, 3);
    host::Array intA = host::create(mxINT32_CLASS, {3, 3});
    host::Array logicalA = host::create(mxLOGICAL_CLASS, {3, 3});
    host::Array complexA = host::create(mxSINGLE_CLASS, {3, 3}, true);
    host::Array doubleX = host::doubles(1, 3);
    host::Array charX = host::create(mxCHAR_CLASS, {3, 1});
    host::Array doubleB3x4 = host::doubles(3, 4);
    host::Array complexX = host::create(mxSINGLE_CLASS, {3, 1}, true);
    // Sizes past 32-bit positions; none has a data block to touch.
    host::Array tooManyElements = host::createUnbacked(mxSINGLE_CLASS, {65536, 32768});
    // Cut to 32 bits, 2^32 + 3 is 3, which would agree with the three rows of x3. Only a check
    // made before the narrowing can refuse it.
    host::Array rowsWrapToThree = unbackedPast32Bits(mxSINGLE_CLASS, {(std::uint64_t(1) << 32) + 3, 1});
    // With zero columns there are no elements to count, so it is the row count alone that has to
    // be refused.
    host::Array tooManyRows = host::createUnbacked(mxSINGLE_CLASS, {std::size_t(1) << 31, 0});

    // The validation's fixed messages, and the modules' own.
    const char* twoInputs = "2 input arguments required.\n";
    const char* noOutputs = "0 output arguments required.\n";
    const char* notSingleA = "A should be a real dense single array.\n";
    // Several cases break two rules at once to pin which is reported. For example, intA with x1x3
    // has a wrong class in A and a wrong shape in x, and A's class wins.
    const struct {
        const char* module;
        int nlhs;
        std::vector<const mxArray*> inputs;
        const char* reason;
        const char* message;
    } cases[] = {
        // Counts: inputs before outputs, the same in every module.
        {"ipOuterPlus", 0, {A2x3.get(), x3.get(), x3.get()}, "nargin", twoInputs},
        {"ipOuterMinus", 1, {A3x3.get(), x3.get(), x3.get()}, "nargin", twoInputs},
        {"ipArrayPlus", 0, {A3x4.get()}, "nargin", twoInputs},
        {"ipScalarPlus", 0, {}, "nargin", twoInputs},
        {"ipOuterPlus", 1, {A2x3.get(), x3.get()}, "nargout", noOutputs},
        {"ipOuterMinus", 1, {A3x3.get(), x3.get()}, "nargout", noOutputs},
        {"ipArrayPlus", 2, {A3x4.get(), B3x4.get()}, "nargout", noOutputs},
        {"ipScalarPlus", 1, {A3x4.get(), x3.get()}, "nargout", noOutputs},
        // The second input's sizes.
        {"ipOuterMinus", 0, {A3x3.get(), x1x3.get()}, "size", "argument number 2 should have 3 rows.\n"},
        {"ipOuterMinus", 0, {A3x3.get(), x3x2.get()}, "size", "argument number 2 should have 1 columns.\n"},
        {"ipArrayPlus", 0, {A3x4.get(), B4x3.get()}, "size", "argument number 2 should have 3 rows.\n"},
        {"ipArrayPlus", 0, {A3x4.get(), B3x5.get()}, "size", "argument number 2 should have 4 columns.\n"},
        // Too few values of x for the update, or none for c.
        {"ipOuterPlus", 0, {A2x3.get(), x2.get()}, "size", "x should have at least 3 elements.\n"},
        {"ipOuterPlus", 0, {A4x2.get(), x3.get()}, "size", "x should have at least 4 elements.\n"},
        {"ipOuterPlus", 0, {A2x3.get(), noValues.get()}, "size", "x should have at least 3 elements.\n"},
        {"ipOuterMinus", 0, {A2x3.get(), x2.get()}, "size", "A should have no more columns than rows.\n"},
        {"ipScalarPlus", 0, {A2x3.get(), noValues.get()}, "value", "c should not be empty.\n"},
        // Classes, for A before anything else of A is used, and for the second input.
        {"ipOuterPlus", 0, {doubleA.get(), x3.get()}, "class", notSingleA},
        {"ipOuterMinus", 0, {intA.get(), x1x3.get()}, "class", notSingleA},
        {"ipArrayPlus", 0, {logicalA.get(), B3x4.get()}, "class", notSingleA},
        {"ipScalarPlus", 0, {complexA.get(), x3.get()}, "class", notSingleA},
        {"ipOuterPlus", 0, {A2x3.get(), doubleX.get()}, "class", "x should be a real dense single array.\n"},
        {"ipOuterMinus",
         0,
         {A3x3.get(), complexX.get()},
         "class",
         "x should be a real dense single array.\n"},
        {"ipArrayPlus",
         0,
         {A3x4.get(), doubleB3x4.get()},
         "class",
         "B should be a real dense single array.\n"},
        // The second input's size messages come before its class.
        {"ipArrayPlus", 0, {A3x4.get(), doubleA.get()}, "size", "argument number 2 should have 4 columns.\n"},
        {"ipOuterMinus",
         0,
         {A3x3.get(), doubleB3x4.get()},
         "size",
         "argument number 2 should have 1 columns.\n"},
        {"ipScalarPlus", 0, {A3x4.get(), charX.get()}, "class", "c should be a real dense single array.\n"},
        // Sizes past 32 bits, before the narrowed sizes are compared with anything.
        {"ipOuterPlus",
         0,
         {tooManyElements.get(), x3.get()},
         "size",
         "A has 65536 rows and 32768 columns, 2147483648 elements; at most 2147483647 are supported.\n"},
        {"ipOuterMinus",
         0,
         {rowsWrapToThree.get(), x3.get()},
         "size",
         "A has 4294967299 rows; at most 2147483647 are supported.\n"},
        {"ipArrayPlus",
         0,
         {rowsWrapToThree.get(), x3.get()},
         "size",
         "A has 4294967299 rows; at most 2147483647 are supported.\n"},
        {"ipScalarPlus",
         0,
         {tooManyRows.get(), x3.get()},
         "size",
         "A has 2147483648 rows; at most 2147483647 are supported.\n"},
    };
    for (const auto& c : cases) {
        // A row count of 2^32 + 3 does not fit a 32-bit size_t, so such cases cannot be posed on
        // every host.
        if (onlyFor64BitSizes(c.inputs)) continue;
        SCOPED_TRACE(testing::Message() << c.module << ": " << c.message);
        std::vector<float> before;
        // The emptiness test must come first, as one case passes no inputs and inputs[0] would not
        // exist. Arrays of another class or without a data block have no single values to save.
        const bool backedSingle = !c.inputs.empty() && mxGetClassID(c.inputs[0]) == mxSINGLE_CLASS &&
                                  mxGetPr(c.inputs[0]) != nullptr;
        // Taken before the call, so the comparison afterwards shows whether a rejected call had
        // already written to A.
        if (backedSingle) before = host::singleValues(c.inputs[0]);
        EXPECT_EQ(rejection(c.module, c.reason, c.message),
                  callRejection(module(c.module), c.nlhs, c.inputs));
        if (backedSingle) {
            EXPECT_TRUE(sameBits(before, host::singleValues(c.inputs[0])));
        }
    }
    // A2x3 is shared by many cases, so this checks it once more against its starting values after
    // the whole table has run.
    EXPECT_TRUE(sameBits({1, 2, 3, 4, 5, 6}, host::singleValues(A2x3.get())));
}

}  // namespace
