# Cross-compiling for 64-bit Windows with Debian's MinGW-w64 (x86_64) tool chain: the
# .mexw64 modules, the stand-in host as libmx.dll/libmex.dll/libmat.dll and the C++
# tests as Windows programs, which ctest runs under wine (cmake/Windows64.cmake).
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR AMD64)

# The posix-threads variant: its C++ runtime has std::thread (the win32 variant of
# GCC 12 has none). winpthreads is linked in statically (-static below), so nothing
# needs libwinpthread-1.dll.
find_program(MEX_MINGW64_CXX NAMES x86_64-w64-mingw32-g++-posix REQUIRED)
set(CMAKE_CXX_COMPILER ${MEX_MINGW64_CXX})
find_program(MEX_MINGW64_CC NAMES x86_64-w64-mingw32-gcc-posix REQUIRED)
set(CMAKE_C_COMPILER ${MEX_MINGW64_CC})  # GoogleTest's project checks C too
set(CMAKE_RC_COMPILER x86_64-w64-mingw32-windres)
find_program(MEX_MINGW64_DLLTOOL x86_64-w64-mingw32-dlltool REQUIRED)
find_program(MEX_MINGW64_OBJDUMP x86_64-w64-mingw32-objdump REQUIRED)

# GCC bug 54412: on 64-bit Windows GCC cannot realign the stack beyond the 16 bytes
# the ABI gives, yet spills 32- and 64-byte vectors of AVX2 and AVX-512 code (built
# with target attributes) with aligned moves, which fault on a 16-byte-aligned slot.
# The assembler writes every aligned vector move as its unaligned twin (binutils
# 2.38 and later): the same operation, and on an aligned address the same speed.
set(CMAKE_CXX_FLAGS_INIT "-Wa,-muse-unaligned-vector-move")
set(CMAKE_C_FLAGS_INIT "-Wa,-muse-unaligned-vector-move")
# Every program and DLL takes the C++ runtime, libgcc and winpthreads along; what it
# imports is the C runtime (msvcrt.dll), KERNEL32.dll and the host's DLLs.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-static")
set(CMAKE_MODULE_LINKER_FLAGS_INIT "-static")

set(CMAKE_FIND_ROOT_PATH /usr/x86_64-w64-mingw32)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
