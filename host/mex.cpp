// libmex of the stand-in host: the error call and console output.
#include "host.h"

#include <cstdarg>
#include <cstdio>
#include <vector>

extern "C" {

void mexErrMsgTxt(const char* message) { host::detail::raise(message); }

int mexPrintf(const char* format, ...) {
    va_list args;
    va_start(args, format);
    va_list again;
    va_copy(again, args);
    const int length = std::vsnprintf(nullptr, 0, format, args);
    va_end(args);
    std::vector<char> text(static_cast<std::size_t>(length > 0 ? length : 0) + 1);
    std::vsnprintf(text.data(), text.size(), format, again);
    va_end(again);
    host::detail::print(std::string(text.data(), text.size() - 1));
    return length;
}

}  // extern "C"
