// Checks that keep a module from reading or writing outside the arrays it is given.
//
// The host can pass anything: too few inputs, too many outputs, another class, complex
// or sparse arrays, empty scalars, NaN or infinite counts, sizes past 32-bit positions.
// Each check reports through the host's error call (which does not return), so a module
// runs all of them before it creates or writes anything.
//
// Every error carries the identifier "mextoolbox:NAME:REASON", NAME being the module's
// name, so users can catch it by cause. Messages name an input by the name its help
// text gives it, say what is wrong with it in the user's terms and end in one line feed.
#pragma once

#include "mexhost.h"

#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <string>

namespace inputs {

// What a module tells the shared checks about itself. Each module's source defines its
// own `thisModule`.
constexpr int namedInputs = 6;
struct Module {
    const char* name;                     // as users call it
    int outputs;                          // the most outputs it returns
    const char* inputNames[namedInputs];  // its inputs in order, as its help text names them
};
extern const Module thisModule;

// The last part of every error identifier: why the call was rejected.
namespace reason {
constexpr char nargin[] = "nargin";    // too few inputs
constexpr char nargout[] = "nargout";  // more outputs than the module returns
constexpr char classId[] = "class";    // wrong class, complex or sparse
constexpr char size[] = "size";        // wrong shape or too large
constexpr char value[] = "value";      // bad scalar value: NaN or infinite count, out of range, empty
constexpr char memory[] = "memory";    // the call cannot fit in memory, or an allocation failed
}  // namespace reason

// Largest element count that 32-bit signed positions can address.
constexpr std::int64_t maxPositions = INT_MAX;

inline std::string identifier(const char* why) {
    return std::string("mextoolbox:") + thisModule.name + ":" + why;
}

// The message goes through "%s": a '%' in it is text, not a format.
[[noreturn]] inline void reject(const char* why, const std::string& message) {
    mexErrMsgIdAndTxt(identifier(why).c_str(), "%s", message.c_str());
    std::abort();  // not reached: the error call abandons the module's call
}

// The name of input `position` (counted from 0).
inline std::string argument(int position) {
    if (position >= 0 && position < namedInputs && thisModule.inputNames[position])
        return thisModule.inputNames[position];
    std::ostringstream text;
    text << "argument number " << position + 1;
    return text.str();
}

// "X", "X and gamma", "X, gamma, eta and r": the first `count` inputs by name.
inline std::string argumentList(int count) {
    std::string list;
    for (int position = 0; position < count; ++position) {
        if (position > 0) list += position + 1 == count ? " and " : ", ";
        list += argument(position);
    }
    return list;
}

inline std::string tooFewInputsMessage(int needed) {
    std::ostringstream text;
    text << thisModule.name << " needs at least " << needed << (needed == 1 ? " input: " : " inputs: ")
         << argumentList(needed) << "." << std::endl;
    return text.str();
}

// "hist_kernel returns one output.", "lrk_hist returns at most four outputs."
inline std::string tooManyOutputsMessage() {
    static const char* const words[] = {"no output", "one output", "two outputs", "three outputs",
                                        "four outputs"};
    const int most = thisModule.outputs;
    std::ostringstream text;
    text << thisModule.name << " returns " << (most > 1 ? "at most " : "");
    if (most >= 0 && most <= 4)
        text << words[most];
    else
        text << most << " outputs";
    text << "." << std::endl;
    return text.str();
}

inline void requireInputCount(int nrhs, int needed) {
    if (nrhs < needed) reject(reason::nargin, tooFewInputsMessage(needed));
}

inline void requireOutputCount(int nlhs) {
    if (nlhs > thisModule.outputs) reject(reason::nargout, tooManyOutputsMessage());
}

// The counts every module starts with: at least `needed` inputs, then no more outputs
// than it returns.
inline void requireCounts(int nlhs, int nrhs, int needed) {
    requireInputCount(nrhs, needed);
    requireOutputCount(nlhs);
}

// Whether `array` is the text `text` (a short ASCII option name): a char row of exactly
// its length, read through the host's text call. Arrays of another length are not read.
inline bool isText(const mxArray* array, const char* text) {
    char read[32];
    const std::size_t length = std::strlen(text);
    if (length >= sizeof read || mxGetClassID(array) != mxCHAR_CLASS ||
        mxGetNumberOfElements(array) != length)
        return false;
    if (length > 0 && mxGetM(array) != 1) return false;
    return mxGetString_730(array, read, sizeof read) == 0 && std::strcmp(read, text) == 0;
}

inline bool isRealDense(const mxArray* array) { return !mxIsComplex(array) && !mxIsSparse(array); }

inline void requireRealDenseDouble(const mxArray* const prhs[], int position) {
    const mxArray* array = prhs[position];
    if (!mxIsDouble(array) || !isRealDense(array))
        reject(reason::classId, argument(position) + " should be a real dense double array.\n");
}

inline void requireRealDenseSingle(const mxArray* const prhs[], int position) {
    const mxArray* array = prhs[position];
    if (!mxIsSingle(array) || !isRealDense(array))
        reject(reason::classId, argument(position) + " should be a real dense single array.\n");
}

inline void requireNonEmpty(const mxArray* const prhs[], int position) {
    if (mxGetNumberOfElements(prhs[position]) == 0)
        reject(reason::value, argument(position) + " should not be empty.\n");
}

// A real dense double input with at least one element: the scalar parameters.
inline double scalarParameter(const mxArray* const prhs[], int position) {
    requireRealDenseDouble(prhs, position);
    requireNonEmpty(prhs, position);
    return mxGetPr(prhs[position])[0];
}

// A count given as a double, truncated toward zero into a 32-bit signed integer.
inline int truncatedCount(double value, int position) {
    if (!(value > static_cast<double>(INT_MIN) - 1.0 && value < static_cast<double>(INT_MAX) + 1.0)) {
        std::ostringstream text;
        text << argument(position) << " should be a finite number from " << INT_MIN << " to " << INT_MAX
             << "." << std::endl;
        reject(reason::value, text.str());
    }
    return static_cast<int>(value);
}

// "X has 4294967299 columns; at most 2147483647 are supported."
inline std::string tooManyMessage(int position, std::uint64_t count, const char* what, std::int64_t most) {
    std::ostringstream text;
    text << argument(position) << " has " << count << " " << what << "; at most " << most << " are supported."
         << std::endl;
    return text.str();
}

// Rows and columns of an input as 32-bit counts whose every element position
// (rows * columns - 1) also fits in 32 bits; anything larger is rejected.
struct Shape {
    int rows;
    int cols;
};

inline Shape matrixShape(const mxArray* const prhs[], int position) {
    const std::uint64_t rows = mxGetM(prhs[position]);
    const std::uint64_t cols = mxGetN(prhs[position]);
    if (rows > maxPositions) reject(reason::size, tooManyMessage(position, rows, "rows", maxPositions));
    if (cols > maxPositions) reject(reason::size, tooManyMessage(position, cols, "columns", maxPositions));
    if (rows * cols > maxPositions) {
        std::ostringstream text;
        text << argument(position) << " has " << rows << " rows and " << cols << " columns, " << rows * cols
             << " elements; at most " << maxPositions << " are supported." << std::endl;
        reject(reason::size, text.str());
    }
    return {static_cast<int>(rows), static_cast<int>(cols)};
}

// The shape of an input whose columns are samples read one at a time: with no columns
// nothing of it is read, so any number of rows is accepted and given as 0.
inline Shape sampleShape(const mxArray* const prhs[], int position) {
    if (mxGetN(prhs[position]) == 0) return {0, 0};
    return matrixShape(prhs, position);
}

}  // namespace inputs
