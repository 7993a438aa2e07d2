# add_mex_module(NAME)
#
# Builds one module of the manifest (modules.txt, read by cmake/Manifest.cmake) from
# its sources, in each flavour its line names whose option is on:
#   mexa64  NAME.mexa64 against libmx/libmex/libmat (MATLAB's own with Matlab_ROOT_DIR,
#           else the stand-in host), exports bound to the symbol version MEX; the C++
#           runtime linked in, so that it loads beside whatever libstdc++ MATLAB brings
#           (MEX_MEXA64);
#   oct     NAME.oct, the native Octave build (MEX_OCTAVE): the module's sources with
#           the Octave adapter mexlayer/octaveHost.cpp, over Octave's own arrays; exports
#           the installer G<NAME> alone;
#   mex     NAME.mex against GNU Octave's MEX API (MEX_OCTAVE), in
#           ${MEX_MEX_OUTPUT_DIR}: Octave would prefer a .oct beside it, so the MEX
#           flavour has a folder of its own;
#   mexw32  NAME.mexw32 for 32-bit Windows (MEX_MEXW32): cross-compiled with
#           MinGW-w64 in a sub-build (cmake/mexw32), importing from
#           libmx.dll/libmex.dll through import libraries made from link/libmx.def
#           and link/libmex.def, exporting _mexFunction alone;
#   mexw64  NAME.mexw64 for 64-bit Windows: built where mexa64 is, when this project
#           is built for Windows (the windows64 sub-build, cmake/Windows64.cmake),
#           importing from libmx.dll/libmex.dll through import libraries made from
#           link/libmx.def and link/libmex.def, exporting what the .mexa64 does
#           (link/exports-mexw64*.def); C++ runtime, libgcc and winpthreads linked in.
# MEX_HOST_FLAVOUR is the MATLAB flavour of the platform being built (mexa64, or
# mexw64 for Windows), the one the stand-in host and the C++ tests load. A module
# without it is also built for that platform outside the toolbox folder (target
# NAME_linux, in MEX_WINDOWS_ONLY_DIR), so that the tests can run it.
# Exports "entry": the module exports mexFunction only.
# Module files land in ${MEX_OUTPUT_DIR}, the folder a user puts on the path (the .mex
# files in ${MEX_MEX_OUTPUT_DIR}).

# mex_probed_option(NAME HELP DEFAULT): an option whose default comes from what this
# configure found installed. While the cached value is the default an earlier
# configure chose, it follows the new default: tools installed since are used.
# A value the user set stays.
macro(mex_probed_option name help default)
  if(DEFINED CACHE{_${name}_PROBED} AND "${${name}}" STREQUAL "${_${name}_PROBED}")
    set(${name} ${default} CACHE BOOL "${help}" FORCE)
  endif()
  option(${name} "${help}" ${default})
  set(_${name}_PROBED ${default} CACHE INTERNAL "")
endmacro()

# The host layer and its adapters, the helpers every module shares, and the link
# artefacts (export maps, .def files, runtime shims).
get_filename_component(MEX_LAYER_DIR ${CMAKE_CURRENT_LIST_DIR}/../mexlayer ABSOLUTE)
get_filename_component(MEX_COMMON_DIR ${CMAKE_CURRENT_LIST_DIR}/../common ABSOLUTE)
get_filename_component(MEX_LINK_DIR ${CMAKE_CURRENT_LIST_DIR}/../link ABSOLUTE)
set(MEX_INCLUDE_DIRS ${MEX_LAYER_DIR} ${MEX_COMMON_DIR} ${MEX_LINK_DIR})
set(MEX_CMAKE_DIR ${CMAKE_CURRENT_LIST_DIR})
set(MEX_OUTPUT_DIR ${CMAKE_BINARY_DIR}/toolbox)
set(MEX_WINDOWS_ONLY_DIR ${CMAKE_BINARY_DIR}/windows-only)
set(MEX_MEX_OUTPUT_DIR ${CMAKE_BINARY_DIR}/toolbox-mex)
if(WIN32)
  set(MEX_HOST_FLAVOUR mexw64)
else()
  set(MEX_HOST_FLAVOUR mexa64)
endif()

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

function(_mex_flavour target name map family_dir)
  set_target_properties(${target} PROPERTIES
    OUTPUT_NAME ${name}
    PREFIX ""
    LIBRARY_OUTPUT_DIRECTORY ${MEX_OUTPUT_DIR}
    SKIP_BUILD_RPATH ON
    LINK_DEPENDS ${map})
  target_include_directories(${target} PRIVATE ${MEX_INCLUDE_DIRS} ${family_dir})
  if(WIN32)
    # The .def file is the export table; the host's DLLs come through import
    # libraries of the project's own lists of their functions.
    target_sources(${target} PRIVATE ${map})
    target_link_libraries(${target} PRIVATE ${MEX_WINDOWS_IMPORT_LIBS})
    add_dependencies(${target} mex_windows_import_libs)
  else()
    target_link_options(${target} PRIVATE
      -Wl,--version-script=${map} -Wl,--no-undefined -Wl,--no-as-needed)
  endif()
endfunction()

# Import libraries for the host's DLLs in the 64-bit Windows build, from the project's
# own .def files (as for the .mexw32 modules).
if(WIN32)
  set(MEX_WINDOWS_IMPORT_LIBS)
  foreach(dll mx mex)
    set(def ${MEX_LINK_DIR}/lib${dll}.def)
    set(lib ${CMAKE_BINARY_DIR}/import/lib${dll}.dll.a)
    add_custom_command(OUTPUT ${lib}
      COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/import
      COMMAND ${MEX_MINGW64_DLLTOOL} --input-def ${def} --dllname lib${dll}.dll --output-lib ${lib}
      DEPENDS ${def}
      COMMENT "Import library for lib${dll}.dll")
    list(APPEND MEX_WINDOWS_IMPORT_LIBS ${lib})
  endforeach()
  add_custom_target(mex_windows_import_libs DEPENDS ${MEX_WINDOWS_IMPORT_LIBS})
endif()

# The Windows flavour needs the MinGW-w64 cross compiler; it is on by default when
# that is installed. Sanitised builds leave it out: nothing of it runs here.
find_program(MEX_MINGW_CXX NAMES i686-w64-mingw32-g++-win32 i686-w64-mingw32-g++)
if(MEX_MINGW_CXX)
  mex_probed_option(MEX_MEXW32 "Cross-build the 32-bit Windows modules (.mexw32)" ON)
else()
  mex_probed_option(MEX_MEXW32 "Cross-build the 32-bit Windows modules (.mexw32)" OFF)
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
function(_mex_windows_flavour name family_dir)
  set(sources ${ARGN})
  set_property(GLOBAL APPEND PROPERTY MEX_MEXW32_MODULES ${name})
  set_property(GLOBAL APPEND_STRING PROPERTY MEX_MEXW32_LIST
    "mexw32_module(${name} INCLUDE ${family_dir} SOURCES ${sources})\n")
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

# The unwinder's link-time stand-in for the .mexa64 modules (link/unwindImports.cpp).
if(MEX_MEXA64 AND NOT MEX_SANITIZE AND NOT WIN32 AND NOT TARGET mex_unwind)
  add_library(mex_unwind SHARED ${MEX_LINK_DIR}/unwindImports.cpp)
  set_target_properties(mex_unwind PROPERTIES NO_SONAME ON
    LIBRARY_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/unwind)
  target_link_options(mex_unwind PRIVATE -nostdlib -Wl,-soname,libgcc_s.so.1)
endif()

function(add_mex_module name)
  set(flavours ${MEX_MODULE_${name}_FLAVOURS})
  set(family_dir ${CMAKE_SOURCE_DIR}/${MEX_MODULE_${name}_FAMILY})
  set(sources ${MEX_MODULE_${name}_SOURCES})
  if(MEX_MEXW32 AND "mexw32" IN_LIST flavours)
    _mex_windows_flavour(${name} ${family_dir} ${sources})
  endif()
  if(MEX_MODULE_${name}_EXPORTS STREQUAL "entry")
    set(map ${MEX_LINK_DIR}/exports-entry-only.map)
    set(def ${MEX_LINK_DIR}/exports-mexw64-entry-only.def)
    set_property(GLOBAL APPEND PROPERTY MEX_ENTRY_ONLY_MODULES ${name})
  else()
    list(APPEND sources ${MEX_LINK_DIR}/mexVersion.cpp)
    set(map ${MEX_LINK_DIR}/exports.map)
    set(def ${MEX_LINK_DIR}/exports-mexw64.def)
  endif()

  if(WIN32)
    if(MEX_MEXA64 AND "mexw64" IN_LIST flavours)
      add_library(${name}_mexw64 MODULE ${sources})
      _mex_flavour(${name}_mexw64 ${name} ${def} ${family_dir})
      set_target_properties(${name}_mexw64 PROPERTIES SUFFIX ".mexw64")
      set_property(GLOBAL APPEND PROPERTY MEX_MODULES ${name})
    elseif(MEX_MEXA64 AND MEX_TESTS)
      add_library(${name}_linux MODULE ${sources})
      _mex_flavour(${name}_linux ${name} ${def} ${family_dir})
      set_target_properties(${name}_linux PROPERTIES SUFFIX ".mexw64" LIBRARY_OUTPUT_DIRECTORY ${MEX_WINDOWS_ONLY_DIR})
    endif()
  elseif(MEX_MEXA64 AND "mexa64" IN_LIST flavours)
    add_library(${name}_mexa64 MODULE ${sources} ${MEX_LINK_DIR}/glibcCompat.cpp)
    _mex_flavour(${name}_mexa64 ${name} ${map} ${family_dir})
    set_target_properties(${name}_mexa64 PROPERTIES SUFFIX ".mexa64")
    target_link_libraries(${name}_mexa64 PRIVATE ${MEX_HOST_LIBS})
    # MATLAB loads its own libstdc++ first, often older than the compiler's: the
    # module takes the C++ runtime along, and the export map keeps it hidden;
    # glibcCompat.cpp keeps that runtime's glibc imports at 2.17 or older, and the
    # unwinder comes from the process, through unversioned imports (mex_unwind).
    # The sanitised build keeps the shared runtime, whose allocations the sanitisers
    # follow (a static copy's exception pool shows as a leak once the module is
    # unloaded); the tests of the release build load the modules as shipped.
    if(NOT MEX_SANITIZE)
      target_link_libraries(${name}_mexa64 PRIVATE mex_unwind)
      target_link_options(${name}_mexa64 PRIVATE -static-libstdc++)
    endif()
    set_property(GLOBAL APPEND PROPERTY MEX_MODULES ${name})
  elseif(MEX_MEXA64 AND MEX_TESTS)
    add_library(${name}_linux MODULE ${sources})
    _mex_flavour(${name}_linux ${name} ${map} ${family_dir})
    set_target_properties(${name}_linux PROPERTIES SUFFIX ".mexa64" LIBRARY_OUTPUT_DIRECTORY ${MEX_WINDOWS_ONLY_DIR})
    target_link_libraries(${name}_linux PRIVATE ${MEX_HOST_LIBS})
  endif()

  # Octave exchanges C++ objects with its modules: they use its libstdc++.
  if(MEX_OCTAVE AND "oct" IN_LIST flavours)
    add_library(${name}_oct MODULE ${MEX_MODULE_${name}_SOURCES} ${MEX_LAYER_DIR}/octaveHost.cpp)
    _mex_flavour(${name}_oct ${name} ${MEX_LINK_DIR}/exports-oct.map ${family_dir})
    set_target_properties(${name}_oct PROPERTIES SUFFIX ".oct")
    target_compile_definitions(${name}_oct PRIVATE MEX_HOST_OCTAVE_NATIVE MEX_MODULE_NAME=${name})
    target_include_directories(${name}_oct SYSTEM PRIVATE ${MEX_OCTAVE_INCLUDE} ${MEX_OCTAVE_INCLUDE_PARENT})
    target_link_libraries(${name}_oct PRIVATE ${MEX_OCTINTERP} ${MEX_LIBOCTAVE})
  endif()
  if(MEX_OCTAVE AND "mex" IN_LIST flavours)
    add_library(${name}_mex MODULE ${sources})
    _mex_flavour(${name}_mex ${name} ${map} ${family_dir})
    set_target_properties(${name}_mex PROPERTIES SUFFIX ".mex" LIBRARY_OUTPUT_DIRECTORY ${MEX_MEX_OUTPUT_DIR})
    target_compile_definitions(${name}_mex PRIVATE MEX_HOST_OCTAVE)
    target_include_directories(${name}_mex SYSTEM PRIVATE ${MEX_OCTAVE_INCLUDE})
    target_link_libraries(${name}_mex PRIVATE ${MEX_OCTINTERP} ${MEX_LIBOCTAVE})
  endif()
endfunction()
