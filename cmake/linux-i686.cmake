# 32-bit x86 Linux on a 64-bit Linux machine (g++-multilib), with the code generation
# of the 32-bit Windows modules: SSE2 arithmetic, so that every double is rounded
# where the 64-bit build rounds it. The programs run under qemu-i386 (qemu-user).
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR i686)
set(CMAKE_CXX_FLAGS_INIT "-m32 -msse2 -mfpmath=sse")
set(CMAKE_C_FLAGS_INIT "-m32 -msse2 -mfpmath=sse")  # GoogleTest's project checks C too
set(CMAKE_EXE_LINKER_FLAGS_INIT "-m32")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-m32")
set(CMAKE_MODULE_LINKER_FLAGS_INIT "-m32")
set(CMAKE_LIBRARY_ARCHITECTURE i386-linux-gnu)
find_program(MEX_QEMU_I386 qemu-i386 REQUIRED)
# Tests and other programs the build runs go through the emulator.
set(CMAKE_CROSSCOMPILING_EMULATOR ${MEX_QEMU_I386})
