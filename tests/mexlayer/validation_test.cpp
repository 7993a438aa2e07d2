/*
 * Checks that the argument checks behind druCheckArgNumber, druCheckArg and inputs::reject pass
 * what they should and raise the right identifier and message otherwise. The checks are linked
 * into this program and called directly, so the program defines inputs::thisModule itself, and the
 * name in it turns up in the identifiers. Each check runs inside a lambda: rejectionOf turns the
 * host's error into a Rejection, which the tests compare with the one built by expected, or
 * messageOf keeps only its text. A check that passes gives an empty Rejection, so passing and
 * failing cases share one table.
 */
#include "druCheck.h"
#include "inputs.h"
#include "moduleTest.h"

#include <functional>

// The validation names the module that is calling it in its identifiers.
const inputs::Module inputs::thisModule = {"validation_test", 0, {}};

namespace {

// The identifier and message of the error call raised by `check`, both "" when it passes.
Rejection rejectionOf(const std::function<void()>& check) {
    try {
        check();
    } catch (const host::Error& error) {
        // Copies both texts out, since the error object is gone once the handler ends. Another
        // type of exception is not caught here and so cannot pass for a rejection.
        return {error.identifier(), error.what()};
    }
    return {};
}

// What a check that fails for `reason` raises; nothing for an empty message.
Rejection expected(const char* reason, const char* message) {
    // The reason is ignored here, so a passing row has to leave its message empty; an empty reason
    // alone would still build an identifier.
    if (*message == '\0') return {};
    return rejection("validation_test", reason, message);
}

std::string messageOf(const std::function<void()>& check) { return rejectionOf(check).message; }

// A required count of -1 switches that check off: 7 inputs and 3 outputs pass. Other negative
// counts are compared as they stand, so -3 fails against 0. When both counts are wrong, as in the
// row 3, 2, 1, 0, the inputs are reported.
TEST(DruCheckArgNumber, CountsInputsBeforeOutputs) {
    const struct {
        int received, required, requested, outputsRequired;
        const char* reason;
        const char* message;
    } cases[] = {
        {2, 2, 0, 0, "", ""},
        {7, -1, 3, -1, "", ""},
        {3, 2, 1, 0, "nargin", "2 input arguments required.\n"},
        {1, 2, 0, 0, "nargin", "2 input arguments required.\n"},
        {2, 2, 1, 0, "nargout", "0 output arguments required.\n"},
        {0, 0, 0, -3, "nargout", "-3 output arguments required.\n"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(expected(c.reason, c.message),
                  rejectionOf([&] { druCheckArgNumber(c.received, c.required, c.requested, c.outputsRequired); }));
}

// A message goes to the error call as text: a '%' in it is not a format.
TEST(Reject, PassesTheMessageAsTextWithTheModulesIdentifier) {
    EXPECT_EQ(rejection("validation_test", "value", "100% of %s and %d: %n\n"),
              rejectionOf([] { inputs::reject(inputs::reason::value, "100% of %s and %d: %n\n"); }));
}

// In the table -1 accepts any size or class, while -2 is compared like an ordinary size and fails.
// Positions count from 0 but messages from 1, so position 1 is reported as argument number 2.
TEST(DruCheckArg, CoreChecksRowsThenColumnsThenClass) {
    host::Array single3x4 = host::singles(3, 4);
    host::Array double3x4 = host::doubles(3, 4);
    host::Array int3x4 = host::create(mxINT32_CLASS, {3, 4});
    host::Array logical3x4 = host::create(mxLOGICAL_CLASS, {3, 4});
    const struct {
        const mxArray* input;
        int position, rows, cols, classCode;
        const char* reason;
        const char* message;
    } cases[] = {
        {single3x4.get(), 0, -1, -1, -1, "", ""},
        {single3x4.get(), 0, 3, 4, 2, "", ""},
        {logical3x4.get(), 1, 3, 4, -1, "", ""},
        {double3x4.get(), 0, 3, 4, 0, "", ""},
        {int3x4.get(), 0, 3, -1, 1, "", ""},
        {single3x4.get(), 0, 5, -1, -1, "size", "argument number 1 should have 5 rows.\n"},
        {single3x4.get(), 1, 5, -1, -1, "size", "argument number 2 should have 5 rows.\n"},
        {single3x4.get(), 1, 4, 3, 0, "size", "argument number 2 should have 4 rows.\n"},  // rows before class
        {single3x4.get(), 1, 3, 3, 0, "size", "argument number 2 should have 3 columns.\n"},  // columns before class
        {single3x4.get(), 0, -1, 1, -1, "size", "argument number 1 should have 1 columns.\n"},
        {single3x4.get(), 0, -2, -1, -1, "size", "argument number 1 should have -2 rows.\n"},
        {single3x4.get(), 0, -1, -2, -1, "size", "argument number 1 should have -2 columns.\n"},
        {single3x4.get(), 0, 3, 4, 0, "class", "argument number 1 should be double.\n"},
        {double3x4.get(), 0, 3, 4, 1, "class", "argument number 1 should be integer.\n"},
    };
    for (const auto& c : cases) {
        // The same array sits in both slots, so a row can use position 0 or 1 and only the number
        // in the message changes.
        const mxArray* list[2] = {c.input, c.input};
        float* block = nullptr;
        EXPECT_EQ(expected(c.reason, c.message),
                  rejectionOf([&] { block = druCheckArg(list, c.position, c.rows, c.cols, c.classCode); }))
            << "rows " << c.rows << " cols " << c.cols << " class " << c.classCode;
        // A failing check throws before block is assigned, so the pointer is compared for passing
        // rows only. It is a float pointer to the start of the data whatever the array's class,
        // hence the cast.
        if (*c.message == '\0') {
            EXPECT_EQ(reinterpret_cast<float*>(mxGetPr(c.input)), block);
        }
    }
}

TEST(DruCheckArg, OverloadsHandBackDimensionsBeforeChecking) {
    host::Array single3x4 = host::singles(3, 4);
    host::Array threeD = host::create(mxSINGLE_CLASS, {2, 3, 5});
    const mxArray* list[] = {single3x4.get(), threeD.get()};
    int rows = 0, cols = 0;

    // Both reported: written even though the class check then fails.
    EXPECT_EQ("argument number 1 should be double.\n", messageOf([&] { druCheckArg(list, 0, &rows, &cols, 0); }));
    EXPECT_EQ(3, rows);
    EXPECT_EQ(4, cols);
    // Trailing dimensions count as columns.
    EXPECT_EQ("", messageOf([&] { druCheckArg(list, 1, &rows, &cols, -1); }));
    EXPECT_EQ(2, rows);
    EXPECT_EQ(15, cols);

    // Rows required, columns reported.
    cols = 0;
    // Row count 2 is wrong for the 3 x 4 input, yet cols must still come back as 4; it was set to
    // 0 first so that the value can only come from this call.
    EXPECT_EQ("argument number 1 should have 2 rows.\n", messageOf([&] { druCheckArg(list, 0, 2, &cols, -1); }));
    EXPECT_EQ(4, cols);
    EXPECT_EQ("argument number 1 should be integer.\n", messageOf([&] { druCheckArg(list, 0, 3, &cols, 1); }));

    // Rows reported, columns required.
    rows = 0;
    // The second input is 2 x 3 x 5, so it has 15 columns where 1 is required; its 2 rows are
    // still handed back.
    EXPECT_EQ("argument number 2 should have 1 columns.\n", messageOf([&] { druCheckArg(list, 1, &rows, 1, -1); }));
    EXPECT_EQ(2, rows);
    float* block = nullptr;
    // Class code 7 lets a single array through, as 2 does in the table above.
    EXPECT_EQ("", messageOf([&] { block = druCheckArg(list, 0, &rows, 4, 7); }));
    EXPECT_EQ(reinterpret_cast<float*>(mxGetPr(single3x4.get())), block);
}

}  // namespace
