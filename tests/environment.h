// setenv and unsetenv wherever the tests run: the POSIX calls on Linux, and on Windows
// the same through the C runtime's environment (msvcrt.dll), which a test program and
// the modules it loads share, and where an empty value removes a variable.
#pragma once

#include <cstdlib>

#if defined(_WIN32)
inline int setenv(const char* name, const char* value, int overwrite) {
    if (!overwrite && std::getenv(name)) return 0;
    return _putenv_s(name, value);
}
inline int unsetenv(const char* name) { return _putenv_s(name, ""); }
#endif

// MEXTOOLBOX_THREADS set for a scope, and unset after it.
class ThreadCount {
public:
    explicit ThreadCount(const char* count) { setenv("MEXTOOLBOX_THREADS", count, 1); }
    ~ThreadCount() { unsetenv("MEXTOOLBOX_THREADS"); }
    ThreadCount(const ThreadCount&) = delete;
    ThreadCount& operator=(const ThreadCount&) = delete;
};
