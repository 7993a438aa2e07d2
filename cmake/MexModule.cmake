# add_mex_module(NAME SOURCES file... [NO_MEX_VERSION])
#
# Builds one module from its sources in every flavour:
#   NAME.mexa64  against libmx/libmex/libmat (MATLAB's own with Matlab_ROOT_DIR, else the
#                stand-in host), exports bound to the symbol version MEX;
#   NAME.mex     against GNU Octave's MEX API (when MEX_OCTAVE is on).
# NO_MEX_VERSION: the module exports mexFunction only.
# Module files land in ${MEX_OUTPUT_DIR}, the folder a user puts on the path.

set(MEX_FRAME_DIR ${CMAKE_CURRENT_LIST_DIR}/../frame)
get_filename_component(MEX_FRAME_DIR ${MEX_FRAME_DIR} ABSOLUTE)
set(MEX_OUTPUT_DIR ${CMAKE_BINARY_DIR}/toolbox)

if(Matlab_ROOT_DIR)
  set(MEX_HOST_LIBDIR ${Matlab_ROOT_DIR}/bin/glnxa64)
  set(MEX_HOST_LIBS ${MEX_HOST_LIBDIR}/libmx.so ${MEX_HOST_LIBDIR}/libmex.so ${MEX_HOST_LIBDIR}/libmat.so)
else()
  set(MEX_HOST_LIBS mx mex mat)
endif()

if(MEX_OCTAVE)
  find_program(MKOCTFILE mkoctfile REQUIRED)
  execute_process(COMMAND ${MKOCTFILE} -p OCTINCLUDEDIR OUTPUT_VARIABLE MEX_OCTAVE_INCLUDE OUTPUT_STRIP_TRAILING_WHITESPACE)
  execute_process(COMMAND ${MKOCTFILE} -p OCTLIBDIR OUTPUT_VARIABLE MEX_OCTAVE_LIBDIR OUTPUT_STRIP_TRAILING_WHITESPACE)
  find_library(MEX_OCTINTERP octinterp PATHS ${MEX_OCTAVE_LIBDIR} REQUIRED NO_DEFAULT_PATH)
  find_library(MEX_LIBOCTAVE octave PATHS ${MEX_OCTAVE_LIBDIR} REQUIRED NO_DEFAULT_PATH)
endif()

function(_mex_flavour target name map)
  set_target_properties(${target} PROPERTIES
    OUTPUT_NAME ${name}
    PREFIX ""
    LIBRARY_OUTPUT_DIRECTORY ${MEX_OUTPUT_DIR}
    SKIP_BUILD_RPATH ON
    LINK_DEPENDS ${map})
  target_include_directories(${target} PRIVATE ${MEX_FRAME_DIR} ${CMAKE_CURRENT_SOURCE_DIR})
  target_link_options(${target} PRIVATE
    -Wl,--version-script=${map} -Wl,--no-undefined -Wl,--no-as-needed)
endfunction()

function(add_mex_module name)
  cmake_parse_arguments(MEX "NO_MEX_VERSION" "" "SOURCES" ${ARGN})
  set(sources ${MEX_SOURCES})
  if(MEX_NO_MEX_VERSION)
    set(map ${MEX_FRAME_DIR}/exports-entry-only.map)
  else()
    list(APPEND sources ${MEX_FRAME_DIR}/mexVersion.cpp)
    set(map ${MEX_FRAME_DIR}/exports.map)
  endif()

  add_library(${name}_mexa64 MODULE ${sources})
  _mex_flavour(${name}_mexa64 ${name} ${map})
  set_target_properties(${name}_mexa64 PROPERTIES SUFFIX ".mexa64")
  target_link_libraries(${name}_mexa64 PRIVATE ${MEX_HOST_LIBS})
  set_property(GLOBAL APPEND PROPERTY MEX_MODULES ${name})
  if(MEX_NO_MEX_VERSION)
    set_property(GLOBAL APPEND PROPERTY MEX_ENTRY_ONLY_MODULES ${name})
  endif()

  if(MEX_OCTAVE)
    add_library(${name}_mex MODULE ${sources})
    _mex_flavour(${name}_mex ${name} ${map})
    set_target_properties(${name}_mex PROPERTIES SUFFIX ".mex")
    target_compile_definitions(${name}_mex PRIVATE MEX_HOST_OCTAVE)
    target_include_directories(${name}_mex SYSTEM PRIVATE ${MEX_OCTAVE_INCLUDE})
    target_link_libraries(${name}_mex PRIVATE ${MEX_OCTINTERP} ${MEX_LIBOCTAVE})
  endif()
endfunction()
