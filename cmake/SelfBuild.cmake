# mex_add_self_build(NAME TOOLCHAIN file [ARGS -D...] [INSTALL command...] [BYPRODUCTS file...]):
# this same project configured again with the tool chain file cmake/<file>, as the
# ExternalProject NAME built in ${CMAKE_BINARY_DIR}/NAME/build on every build of the
# main one: the modules, the stand-in host and the C++ tests for another platform,
# whose ctest the main build runs as one test. Octave, the benchmarks and the .mexw32
# modules are left to the main build. ARGS are further cache settings, INSTALL what
# to do once it is built (nothing by default), BYPRODUCTS the files INSTALL makes.
include_guard(GLOBAL)
include(ExternalProject)

function(mex_add_self_build name)
  cmake_parse_arguments(S "" "TOOLCHAIN" "ARGS;INSTALL;BYPRODUCTS" ${ARGN})
  if(NOT S_INSTALL)
    set(S_INSTALL ${CMAKE_COMMAND} -E true)
  endif()
  ExternalProject_Add(${name}
    SOURCE_DIR ${CMAKE_SOURCE_DIR}
    PREFIX ${CMAKE_BINARY_DIR}/${name}
    BINARY_DIR ${CMAKE_BINARY_DIR}/${name}/build
    CMAKE_ARGS
      -DCMAKE_TOOLCHAIN_FILE=${MEX_CMAKE_DIR}/${S_TOOLCHAIN}
      -DCMAKE_BUILD_TYPE=Release
      -DMEX_OCTAVE=OFF
      -DMEX_BENCH=OFF
      -DMEX_MEXW32=OFF
      -DMEX_GTEST_SOURCE_DIR=${MEX_GTEST_SOURCE_DIR}
      ${S_ARGS}
    BUILD_ALWAYS ON
    INSTALL_COMMAND ${S_INSTALL}
    BUILD_BYPRODUCTS ${S_BYPRODUCTS})
endfunction()

# mex_self_build_option(NAME HELP FOUND NEEDS [OR condition...]): the option that turns
# a self build on, by default when FOUND (what it needs is installed). It is off in the
# sanitised build, inside a self build and when the further condition holds; set on
# without what it needs, the configure stops, and left off in a build with tests, it
# warns. NEEDS says what it needs.
macro(mex_self_build_option name help found needs)
  mex_probed_option(${name} "${help}" ${${found}})
  if(MEX_SANITIZE OR CMAKE_CROSSCOMPILING ${ARGN})
    set(${name} OFF)
  endif()
  if(${name} AND NOT ${found})
    message(FATAL_ERROR "${name} needs ${needs}")
  elseif(NOT ${name} AND NOT MEX_SANITIZE AND NOT CMAKE_CROSSCOMPILING AND MEX_TESTS)
    message(WARNING "${help}: left out, it needs ${needs}")
  endif()
endmacro()
