# The 32-bit Linux sub-build: this same project, configured again with
# cmake/linux-i686.cmake (the code generation of the .mexw32 modules) as its own
# ExternalProject, with its stand-in host, every module and the C++ tests, which
# ctest runs under qemu-i386. It needs g++-multilib and qemu-user; by default it is
# on when both work, and off in the sanitised build and inside itself.
include(CheckCXXSourceCompiles)

find_program(MEX_QEMU_I386_PROGRAM qemu-i386)
set(MEX_GTEST_SOURCE_DIR /usr/src/googletest CACHE PATH "GoogleTest sources, built for the 32-bit tests")
if(NOT DEFINED MEX_LINUX32_DEFAULT)
  # A failed probe is not kept: the packages it needs may have been installed since
  # (`make demo` configures before `make test` installs them).
  if(NOT MEX_CXX_M32_WORKS)
    unset(MEX_CXX_M32_WORKS CACHE)
  endif()
  set(CMAKE_REQUIRED_FLAGS -m32)
  set(CMAKE_REQUIRED_LINK_OPTIONS -m32)
  check_cxx_source_compiles("#include <vector>\nint main() { return std::vector<int>(1)[0]; }" MEX_CXX_M32_WORKS)
  unset(CMAKE_REQUIRED_FLAGS)
  unset(CMAKE_REQUIRED_LINK_OPTIONS)
  if(MEX_CXX_M32_WORKS AND MEX_QEMU_I386_PROGRAM AND EXISTS ${MEX_GTEST_SOURCE_DIR}/CMakeLists.txt)
    set(MEX_LINUX32_DEFAULT ON)
  else()
    set(MEX_LINUX32_DEFAULT OFF)
  endif()
endif()
mex_probed_option(MEX_LINUX32 "Build the stand-in host, modules and C++ tests as 32-bit Linux and test them under qemu-i386"
                  ${MEX_LINUX32_DEFAULT})
if(MEX_SANITIZE OR CMAKE_CROSSCOMPILING OR NOT MEX_TESTS)
  set(MEX_LINUX32 OFF)
endif()
if(NOT MEX_LINUX32 AND NOT MEX_SANITIZE AND NOT CMAKE_CROSSCOMPILING AND MEX_TESTS)
  message(WARNING "The 32-bit Linux build and its tests are left out: they need g++-multilib, qemu-user and "
                  "GoogleTest's sources in ${MEX_GTEST_SOURCE_DIR} (Debian: libgtest-dev)")
endif()

if(MEX_LINUX32)
  include(ExternalProject)
  set(MEX_LINUX32_BINARY_DIR ${CMAKE_BINARY_DIR}/linux32/build)
  ExternalProject_Add(linux32
    SOURCE_DIR ${CMAKE_SOURCE_DIR}
    PREFIX ${CMAKE_BINARY_DIR}/linux32
    BINARY_DIR ${MEX_LINUX32_BINARY_DIR}
    CMAKE_ARGS
      -DCMAKE_TOOLCHAIN_FILE=${MEX_CMAKE_DIR}/linux-i686.cmake
      -DCMAKE_BUILD_TYPE=Release
      -DMEX_OCTAVE=OFF
      -DMEX_BENCH=OFF
      -DMEX_MEXW32=OFF
      -DMEX_GTEST_SOURCE_DIR=${MEX_GTEST_SOURCE_DIR}
    BUILD_ALWAYS ON
    INSTALL_COMMAND "")
endif()
