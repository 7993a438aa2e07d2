# The 64-bit Windows sub-build: this same project, configured again with
# cmake/mingw-x86_64.cmake as its own ExternalProject (windows64). It builds every
# module of the manifest with a mexw64 flavour as NAME.mexw64, the stand-in host as
# libmx.dll, libmex.dll and libmat.dll, and the C++ tests as Windows programs, which
# its ctest runs under wine. The main build copies the .mexw64 files into its toolbox
# folder and runs the sub-build's tests as one test (windows64_tests). It needs the
# x86_64 MinGW-w64 cross compiler, wine and GoogleTest's sources; by default it is on
# when all three are there, and off in the sanitised build and in other sub-builds.
#
# Inside the sub-build (WIN32), this file sets up wine instead: every test program
# runs through cmake/wine-run.sh, with a wine prefix of the build's own.
if(WIN32)
  find_program(MEX_WINE_PROGRAM NAMES wine wine64 REQUIRED)
  set(MEX_WINE_PREFIX ${CMAKE_BINARY_DIR}/wineprefix)
  # Programs find the host's DLLs through WINEPATH (the folder of libmx.dll).
  set(CMAKE_CROSSCOMPILING_EMULATOR
      ${CMAKE_COMMAND} -E env WINEPATH=${CMAKE_BINARY_DIR}/standin --
      bash ${CMAKE_CURRENT_LIST_DIR}/wine-run.sh ${MEX_WINE_PROGRAM} ${MEX_WINE_PREFIX})
  return()
endif()

include(${CMAKE_CURRENT_LIST_DIR}/SelfBuild.cmake)
find_program(MEX_MINGW64_PROGRAM x86_64-w64-mingw32-g++-posix)
find_program(MEX_WINE_PROGRAM NAMES wine wine64)
if(MEX_MINGW64_PROGRAM AND MEX_WINE_PROGRAM AND EXISTS ${MEX_GTEST_SOURCE_DIR}/CMakeLists.txt)
  set(MEX_WINDOWS64_DEFAULT ON)
else()
  set(MEX_WINDOWS64_DEFAULT OFF)
endif()
mex_self_build_option(MEX_MEXW64 "Cross-build the 64-bit Windows modules (.mexw64), stand-in host and C++ tests, and test them under wine"
                      MEX_WINDOWS64_DEFAULT "x86_64-w64-mingw32-g++-posix, wine and GoogleTest's sources in ${MEX_GTEST_SOURCE_DIR} (Debian: g++-mingw-w64-x86-64 binutils-mingw-w64-x86-64 wine wine64 libgtest-dev)"
                      OR NOT MEX_MEXA64)

if(MEX_MEXW64)
  set(MEX_WINDOWS64_BINARY_DIR ${CMAKE_BINARY_DIR}/windows64/build)
  set(built)
  set(products)
  foreach(module ${MEX_MANIFEST_MODULES})
    if("mexw64" IN_LIST MEX_MODULE_${module}_FLAVOURS)
      list(APPEND built ${MEX_WINDOWS64_BINARY_DIR}/toolbox/${module}.mexw64)
      list(APPEND products ${MEX_OUTPUT_DIR}/${module}.mexw64)
    endif()
  endforeach()
  # The modules go beside the others in the toolbox folder.
  mex_add_self_build(windows64 TOOLCHAIN mingw-x86_64.cmake
    ARGS -DMEX_LINUX32_DEFAULT=OFF
    INSTALL ${CMAKE_COMMAND} -E make_directory ${MEX_OUTPUT_DIR}
      COMMAND ${CMAKE_COMMAND} -E copy_if_different ${built} ${MEX_OUTPUT_DIR}
    BYPRODUCTS ${products})
endif()
