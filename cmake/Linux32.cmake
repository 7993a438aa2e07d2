# The 32-bit Linux sub-build: this same project, configured again with
# cmake/linux-i686.cmake (the code generation of the .mexw32 modules) as its own
# ExternalProject, with its stand-in host, every module and the C++ tests, which
# ctest runs under qemu-i386. It needs g++-multilib and qemu-user; by default it is
# on when both work, and off in the sanitised build and inside itself.
include(CheckCXXSourceCompiles)
include(${CMAKE_CURRENT_LIST_DIR}/SelfBuild.cmake)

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
mex_self_build_option(MEX_LINUX32 "Build the stand-in host, modules and C++ tests as 32-bit Linux and test them under qemu-i386"
                      MEX_LINUX32_DEFAULT "g++-multilib, qemu-user and GoogleTest's sources in ${MEX_GTEST_SOURCE_DIR} (Debian: libgtest-dev)"
                      OR NOT MEX_TESTS)

if(MEX_LINUX32)
  set(MEX_LINUX32_BINARY_DIR ${CMAKE_BINARY_DIR}/linux32/build)
  mex_add_self_build(linux32 TOOLCHAIN linux-i686.cmake)
endif()
