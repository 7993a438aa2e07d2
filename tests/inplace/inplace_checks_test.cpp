/*
 * Calls the argument checks directly and compares the error raised with an expected identifier and
 * message. rejectionOf turns a throwing check into a Rejection value and expected builds the value
 * to compare it with, so passing and failing cases fit one table: a pass is the empty Rejection on
 * both sides. The identifiers carry the name set in inputs::thisModule, which expected has to
 * repeat exactly.
 */
#include <functional>

#include "inplaceInputs.h"
#include "moduleTest.h"

// The checks name the module that is calling them in their identifiers.
const inputs::Module inputs::thisModule = {"inplace_checks_test", 0, {"A", "x"}};

namespace {

// The identifier and message of the error call raised by `check`, both "" when it passes.
Rejection rejectionOf(const std::function<void()>& check) {
    try {
        // Only host::Error becomes a Rejection; another exception type leaves this function and
        // fails the test.
        check();
    } catch (const host::Error& error) {
        return {error.identifier(), error.what()};
    }
    return {};
}

// What a check that fails for `reason` raises; nothing for an empty message.
Rejection expected(const char* reason, const char* message) {
    if (*message == '\0') return {};
    return rejection("inplace_checks_test", reason, message);
}

TEST(InplaceChecks, CountsInputsBeforeOutputs) {
    const struct {
        // The case {3, 1} breaks both rules, so its "nargin" result pins the order. The table
        // lists received first, while the check takes requested first.
        int received, requested;
        const char* reason;
        const char* message;
    } cases[] = {
        {2, 0, "", ""},
        {3, 1, "nargin", "2 input arguments required.\n"},
        {1, 0, "nargin", "2 input arguments required.\n"},
        {2, 1, "nargout", "0 output arguments required.\n"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(expected(c.reason, c.message),
                  rejectionOf([&] { inplace::requireTwoInputsNoOutput(c.requested, c.received); }));
}

// A message goes to the error call as text: a '%' in it is not a format.
TEST(Reject, PassesTheMessageAsTextWithTheModulesIdentifier) {
    // Used as a format, this text would make %s and %d read arguments that were not passed, and %n
    // write through one.
    EXPECT_EQ(rejection("inplace_checks_test", "value", "100% of %s and %d: %n\n"),
              rejectionOf([] { inputs::reject(inputs::reason::value, "100% of %s and %d: %n\n"); }));
}

TEST(InplaceChecks, SizesRowsBeforeColumnsAndMinusOneWaives) {
    host::Array single3x4 = host::singles(3, 4);
    // As a matrix this is 2 rows by 3 * 5 = 15 columns.
    host::Array threeD = host::create(mxSINGLE_CLASS, {2, 3, 5});
    const struct {
        const mxArray* input;
        int position, rows, cols;
        const char* reason;
        const char* message;
    } cases[] = {
        {single3x4.get(), 0, -1, -1, "", ""},
        {single3x4.get(), 1, 3, 4, "", ""},
        {threeD.get(), 1, 2, 15, "", ""},  // trailing dimensions count as columns
        {single3x4.get(), 0, 5, -1, "size", "argument number 1 should have 5 rows.\n"},
        {single3x4.get(), 1, 5, 3, "size", "argument number 2 should have 5 rows.\n"},  // rows first
        {single3x4.get(), 1, 3, 3, "size", "argument number 2 should have 3 columns.\n"},
        {single3x4.get(), 0, -1, 1, "size", "argument number 1 should have 1 columns.\n"},
        {single3x4.get(), 0, -2, -1, "size", "argument number 1 should have -2 rows.\n"},
        {single3x4.get(), 0, -1, -2, "size", "argument number 1 should have -2 columns.\n"},
    };
    for (const auto& c : cases) {
        // Both slots hold the same array, so the position only changes the number in the message:
        // position 0 is reported as argument number 1.
        const mxArray* list[2] = {c.input, c.input};
        EXPECT_EQ(expected(c.reason, c.message),
                  rejectionOf([&] { inplace::requireSize(list, c.position, c.rows, c.cols); }))
            << "rows " << c.rows << " cols " << c.cols;
    }
}

// The second input's size is reported before its class; A's class before anything else.
TEST(InplaceChecks, OrderOfTheSecondInputsChecks) {
    host::Array A = host::singles(3, 4);
    // Wrong in size and in class, so the message shows which check runs first.
    host::Array wrongSizeDouble = host::doubles(2, 1);
    host::Array rightSizeDouble = host::doubles(3, 1);
    host::Array x = host::singles(3, 1);
    const mxArray* wrongSize[] = {A.get(), wrongSizeDouble.get()};
    const mxArray* rightSize[] = {A.get(), rightSizeDouble.get()};
    const mxArray* good[] = {A.get(), x.get()};
    EXPECT_EQ(expected("size", "argument number 2 should have 3 rows.\n"),
              rejectionOf([&] { inplace::secondInput(wrongSize, 3, 1); }));
    EXPECT_EQ(expected("class", "x should be a real dense single array.\n"),
              rejectionOf([&] { inplace::secondInput(rightSize, 3, 1); }));
    // Captured by reference, so the pointer outlives the lambda that rejectionOf runs.
    const float* block = nullptr;
    EXPECT_EQ(Rejection{}, rejectionOf([&] { block = inplace::secondInput(good, 3, 1); }));
    // The pointer must be x's own block, not a copy; mxGetPr returns a double pointer, hence the
    // cast.
    EXPECT_EQ(reinterpret_cast<const float*>(mxGetPr(x.get())), block);

    int M = 0, N = 0;
    const mxArray* doubleTarget[] = {rightSizeDouble.get(), x.get()};
    EXPECT_EQ(expected("class", "A should be a real dense single array.\n"),
              rejectionOf([&] { inplace::checkedTarget(0, 2, doubleTarget, &M, &N); }));
    float* target = nullptr;
    EXPECT_EQ(Rejection{}, rejectionOf([&] { target = inplace::checkedTarget(0, 2, good, &M, &N); }));
    EXPECT_EQ(3, M);
    EXPECT_EQ(4, N);
    EXPECT_EQ(reinterpret_cast<float*>(mxGetPr(A.get())), target);
}

}  // namespace
