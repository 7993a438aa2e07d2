// Link-time stand-in for the unwinder of libgcc_s.so.1, under that soname, with no
// symbol versions. A MATLAB module links against it instead of the real library, so
// its references to the unwinder carry no GCC_* version; when the module loads they
// bind to the process's own libgcc_s.so.1, which every C++ host has loaded. One
// unwinder serves the whole process: a second, static copy inside the module could
// not continue an unwinding that the host's copy started. Never loaded itself.
extern "C" {
void _Unwind_Backtrace() {}
void _Unwind_DeleteException() {}
void _Unwind_FindEnclosingFunction() {}
void _Unwind_Find_FDE() {}
void _Unwind_ForcedUnwind() {}
void _Unwind_GetCFA() {}
void _Unwind_GetDataRelBase() {}
void _Unwind_GetGR() {}
void _Unwind_GetIP() {}
void _Unwind_GetIPInfo() {}
void _Unwind_GetLanguageSpecificData() {}
void _Unwind_GetRegionStart() {}
void _Unwind_GetTextRelBase() {}
void _Unwind_RaiseException() {}
void _Unwind_Resume() {}
void _Unwind_Resume_or_Rethrow() {}
void _Unwind_SetGR() {}
void _Unwind_SetIP() {}
}
