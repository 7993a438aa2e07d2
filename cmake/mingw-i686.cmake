# Cross-compiling for 32-bit Windows with Debian's MinGW-w64 (i686) tool chain.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86)

# The win32-threads variant: its C++ runtime needs no threading DLL.
find_program(MEX_MINGW_CXX NAMES i686-w64-mingw32-g++-win32 i686-w64-mingw32-g++ REQUIRED)
set(CMAKE_CXX_COMPILER ${MEX_MINGW_CXX})
set(CMAKE_RC_COMPILER i686-w64-mingw32-windres)
find_program(MEX_MINGW_DLLTOOL i686-w64-mingw32-dlltool REQUIRED)

set(CMAKE_FIND_ROOT_PATH /usr/i686-w64-mingw32)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
