// libmex of the stand-in host: the error calls and console output.
#include "host.h"

#include <cstdarg>
#include <cstdio>
#include <string>
#include <vector>

namespace {

// The text a printf format makes of its arguments.
std::string formatted(const char* format, va_list args) {
    va_list again;
    va_copy(again, args);
    const int length = std::vsnprintf(nullptr, 0, format, args);
    std::vector<char> text(static_cast<std::size_t>(length > 0 ? length : 0) + 1);
    std::vsnprintf(text.data(), text.size(), format, again);
    va_end(again);
    return std::string(text.data(), text.size() - 1);
}

}  // namespace

extern "C" {

void mexErrMsgTxt(const char* message) { host::detail::raise(message); }

void mexErrMsgIdAndTxt(const char* identifier, const char* format, ...) {
    va_list args;
    va_start(args, format);
    const std::string message = formatted(format, args);
    va_end(args);  // before the error leaves this frame
    host::detail::raise(message.c_str(), identifier);
}

int mexPrintf(const char* format, ...) {
    va_list args;
    va_start(args, format);
    const std::string text = formatted(format, args);
    va_end(args);
    host::detail::print(text);
    return static_cast<int>(text.size());
}

}  // extern "C"
