// Ctrl-C in MATLAB. MATLAB documents no way for a MEX file to learn that the user
// pressed Ctrl-C; its support library libut has an undocumented call,
// utIsInterruptPending(), which many MEX files use for this. The module looks it up
// at run time (dlsym on Linux and macOS, GetProcAddress on an already loaded libut.dll
// on Windows) and never imports it at link time: a MATLAB without it still loads the
// module, whose calls then run to their end. Included by mexhost.h alone.
#pragma once

#if defined(_WIN32)
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#else
#include <dlfcn.h>
#endif

namespace mexInterrupt {

using PendingQuery = bool (*)();

// The host's utIsInterruptPending, or null when no library of the process has it.
// Nothing is loaded: only libraries the host already holds are searched.
inline PendingQuery findPendingQuery() {
    const char* const name = "utIsInterruptPending";
#if defined(_WIN32)
    HMODULE ut = GetModuleHandleA("libut.dll");
    if (ut == nullptr) return nullptr;
    return reinterpret_cast<PendingQuery>(reinterpret_cast<void*>(GetProcAddress(ut, name)));
#else
    void* found = dlsym(RTLD_DEFAULT, name);
    // libut may be loaded outside the global scope; RTLD_NOLOAD finds it by its name
    // without loading anything.
    const char* const libraries[] = {"libut.so", "libut.dylib"};
    for (const char* library : libraries) {
        if (found != nullptr) break;
        if (void* ut = dlopen(library, RTLD_LAZY | RTLD_NOLOAD)) {
            found = dlsym(ut, name);
            dlclose(ut);  // the host keeps its own reference
        }
    }
    return reinterpret_cast<PendingQuery>(found);
#endif
}

}  // namespace mexInterrupt

// An interrupt stays pending: the host ends the user's statement once the error has
// unwound the call, as it does for its own functions.
inline void pollInterrupt() {
    static const mexInterrupt::PendingQuery pending = mexInterrupt::findPendingQuery();
    if (pending != nullptr && pending()) mexErrMsgIdAndTxt("mextoolbox:interrupted", "Interrupted (Ctrl-C).");
}
