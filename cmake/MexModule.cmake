# add_mex_module(NAME SOURCES file... [NO_MEX_VERSION] [WINDOWS | WINDOWS_ONLY])
#
# Builds one module from its sources in every flavour:
#   NAME.mexa64  against libmx/libmex/libmat (MATLAB's own with Matlab_ROOT_DIR, else the
#                stand-in host), exports bound to the symbol version MEX (when MEX_MEXA64
#                is on);
#   NAME.oct     the native Octave build (when MEX_OCTAVE is on): the module's sources
#                with the Octave adapter frame/octaveHost.cpp, over Octave's own arrays;
#                exports the installer G<NAME> alone;
#   NAME.mex     against GNU Octave's MEX API (when MEX_OCTAVE is on), in
#                ${MEX_MEX_OUTPUT_DIR}: Octave would prefer a .oct beside it, so the
#                MEX flavour has a folder of its own;
#   NAME.mexw32  for 32-bit Windows, WINDOWS or WINDOWS_ONLY modules only (when
#                MEX_MEXW32 is on): cross-compiled with MinGW-w64 in a sub-build
#                (cmake/mexw32), importing from libmx.dll/libmex.dll through import
#                libraries made from frame/libmx.def and frame/libmex.def, exporting
#                _mexFunction alone.
# NO_MEX_VERSION: the module exports mexFunction only.
# WINDOWS_ONLY: NAME.mexw32 is the module's only file.
# Module files land in ${MEX_OUTPUT_DIR}, the folder a user puts on the path (the .mex
# files in ${MEX_MEX_OUTPUT_DIR}).

set(MEX_FRAME_DIR ${CMAKE_CURRENT_LIST_DIR}/../frame)
get_filename_component(MEX_FRAME_DIR ${MEX_FRAME_DIR} ABSOLUTE)
set(MEX_CMAKE_DIR ${CMAKE_CURRENT_LIST_DIR})
set(MEX_OUTPUT_DIR ${CMAKE_BINARY_DIR}/toolbox)
set(MEX_MEX_OUTPUT_DIR ${CMAKE_BINARY_DIR}/toolbox-mex)

if(Matlab_ROOT_DIR)
  set(MEX_HOST_LIBDIR ${Matlab_ROOT_DIR}/bin/glnxa64)
  set(MEX_HOST_LIBS ${MEX_HOST_LIBDIR}/libmx.so ${MEX_HOST_LIBDIR}/libmex.so ${MEX_HOST_LIBDIR}/libmat.so)
else()
  set(MEX_HOST_LIBS mx mex mat)
endif()

if(MEX_OCTAVE)
  find_program(MKOCTFILE mkoctfile REQUIRED)
  execute_process(COMMAND ${MKOCTFILE} -p OCTINCLUDEDIR OUTPUT_VARIABLE MEX_OCTAVE_INCLUDE OUTPUT_STRIP_TRAILING_WHITESPACE)
  # <octave/oct.h> for the native build is found from the folder above.
  get_filename_component(MEX_OCTAVE_INCLUDE_PARENT ${MEX_OCTAVE_INCLUDE} DIRECTORY)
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

# The Windows flavour needs the MinGW-w64 cross compiler; it is on by default when
# that is installed. Sanitised builds leave it out: nothing of it runs here.
find_program(MEX_MINGW_CXX NAMES i686-w64-mingw32-g++-win32 i686-w64-mingw32-g++)
if(MEX_MINGW_CXX)
  option(MEX_MEXW32 "Cross-build the 32-bit Windows modules (.mexw32)" ON)
else()
  option(MEX_MEXW32 "Cross-build the 32-bit Windows modules (.mexw32)" OFF)
endif()
if(MEX_SANITIZE)
  set(MEX_MEXW32 OFF)
endif()
if(MEX_MEXW32 AND NOT MEX_MINGW_CXX)
  message(FATAL_ERROR "MEX_MEXW32 needs i686-w64-mingw32-g++ (Debian: g++-mingw-w64-i686 binutils-mingw-w64-i686)")
elseif(NOT MEX_MEXW32 AND NOT MEX_SANITIZE AND MEX_TESTS AND NOT CMAKE_CROSSCOMPILING)
  message(WARNING "The 32-bit Windows modules (.mexw32) are not built: i686-w64-mingw32-g++ is missing or MEX_MEXW32 is off")
endif()

# Records a module for the Windows sub-build; the sub-build itself is added once, after
# every subsystem has had its say.
function(_mex_windows_flavour name)
  set(sources)
  foreach(source ${ARGN})
    get_filename_component(source ${source} ABSOLUTE BASE_DIR ${CMAKE_CURRENT_SOURCE_DIR})
    list(APPEND sources ${source})
  endforeach()
  set_property(GLOBAL APPEND PROPERTY MEX_MEXW32_MODULES ${name})
  set_property(GLOBAL APPEND_STRING PROPERTY MEX_MEXW32_LIST
    "mexw32_module(${name} INCLUDE ${CMAKE_CURRENT_SOURCE_DIR} SOURCES ${sources})\n")
  get_property(scheduled GLOBAL PROPERTY MEX_MEXW32_SCHEDULED)
  if(NOT scheduled)
    set_property(GLOBAL PROPERTY MEX_MEXW32_SCHEDULED ON)
    cmake_language(DEFER DIRECTORY ${CMAKE_SOURCE_DIR} CALL _mex_windows_subbuild)
  endif()
endfunction()

function(_mex_windows_subbuild)
  get_property(modules GLOBAL PROPERTY MEX_MEXW32_MODULES)
  get_property(list GLOBAL PROPERTY MEX_MEXW32_LIST)
  set(list_file ${CMAKE_BINARY_DIR}/mexw32/modules.cmake)
  # Written only when it changes, so the sub-build reconfigures only then.
  file(CONFIGURE OUTPUT ${list_file} CONTENT "${list}" @ONLY)
  set(products)
  foreach(module ${modules})
    list(APPEND products ${MEX_OUTPUT_DIR}/${module}.mexw32)
  endforeach()
  include(ExternalProject)
  ExternalProject_Add(mexw32_modules
    SOURCE_DIR ${MEX_CMAKE_DIR}/mexw32
    PREFIX ${CMAKE_BINARY_DIR}/mexw32
    BINARY_DIR ${CMAKE_BINARY_DIR}/mexw32/build
    CMAKE_ARGS
      -DCMAKE_TOOLCHAIN_FILE=${MEX_CMAKE_DIR}/mingw-i686.cmake
      -DCMAKE_BUILD_TYPE=Release
      -DMEX_MEXW32_MODULE_LIST=${list_file}
      -DMEX_MEXW32_OUTPUT_DIR=${MEX_OUTPUT_DIR}
    BUILD_ALWAYS ON
    INSTALL_COMMAND ""
    BUILD_BYPRODUCTS ${products})
endfunction()

function(add_mex_module name)
  cmake_parse_arguments(MEX "NO_MEX_VERSION;WINDOWS;WINDOWS_ONLY" "" "SOURCES" ${ARGN})
  if(MEX_MEXW32 AND (MEX_WINDOWS OR MEX_WINDOWS_ONLY))
    _mex_windows_flavour(${name} ${MEX_SOURCES})
  endif()
  if(MEX_WINDOWS_ONLY)
    return()
  endif()
  set(sources ${MEX_SOURCES})
  if(MEX_NO_MEX_VERSION)
    set(map ${MEX_FRAME_DIR}/exports-entry-only.map)
  else()
    list(APPEND sources ${MEX_FRAME_DIR}/mexVersion.cpp)
    set(map ${MEX_FRAME_DIR}/exports.map)
  endif()

  if(MEX_MEXA64)
    add_library(${name}_mexa64 MODULE ${sources})
    _mex_flavour(${name}_mexa64 ${name} ${map})
    set_target_properties(${name}_mexa64 PROPERTIES SUFFIX ".mexa64")
    target_link_libraries(${name}_mexa64 PRIVATE ${MEX_HOST_LIBS})
  endif()
  set_property(GLOBAL APPEND PROPERTY MEX_MODULES ${name})
  if(MEX_NO_MEX_VERSION)
    set_property(GLOBAL APPEND PROPERTY MEX_ENTRY_ONLY_MODULES ${name})
  endif()

  if(MEX_OCTAVE)
    add_library(${name}_oct MODULE ${MEX_SOURCES} ${MEX_FRAME_DIR}/octaveHost.cpp)
    _mex_flavour(${name}_oct ${name} ${MEX_FRAME_DIR}/exports-oct.map)
    set_target_properties(${name}_oct PROPERTIES SUFFIX ".oct")
    target_compile_definitions(${name}_oct PRIVATE MEX_HOST_OCTAVE_NATIVE MEX_MODULE_NAME=${name})
    target_include_directories(${name}_oct SYSTEM PRIVATE ${MEX_OCTAVE_INCLUDE} ${MEX_OCTAVE_INCLUDE_PARENT})
    target_link_libraries(${name}_oct PRIVATE ${MEX_OCTINTERP} ${MEX_LIBOCTAVE})

    add_library(${name}_mex MODULE ${sources})
    _mex_flavour(${name}_mex ${name} ${map})
    set_target_properties(${name}_mex PROPERTIES SUFFIX ".mex" LIBRARY_OUTPUT_DIRECTORY ${MEX_MEX_OUTPUT_DIR})
    target_compile_definitions(${name}_mex PRIVATE MEX_HOST_OCTAVE)
    target_include_directories(${name}_mex SYSTEM PRIVATE ${MEX_OCTAVE_INCLUDE})
    target_link_libraries(${name}_mex PRIVATE ${MEX_OCTINTERP} ${MEX_LIBOCTAVE})
  endif()
endfunction()
