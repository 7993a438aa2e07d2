
# Consider dependencies only in project.
set(CMAKE_DEPENDS_IN_PROJECT_ONLY OFF)

# The set of languages for which implicit dependencies are needed:
set(CMAKE_DEPENDS_LANGUAGES
  )

# The set of dependency files which are needed:
set(CMAKE_DEPENDS_DEPENDENCY_FILES
  "/work/wt/sparse/frame/druCheck.cpp" "inplace/CMakeFiles/ipOuterPlus_mexa64.dir/__/frame/druCheck.cpp.o" "gcc" "inplace/CMakeFiles/ipOuterPlus_mexa64.dir/__/frame/druCheck.cpp.o.d"
  "/work/wt/sparse/frame/mexVersion.cpp" "inplace/CMakeFiles/ipOuterPlus_mexa64.dir/__/frame/mexVersion.cpp.o" "gcc" "inplace/CMakeFiles/ipOuterPlus_mexa64.dir/__/frame/mexVersion.cpp.o.d"
  "/work/wt/sparse/inplace/ipOuterPlus.cpp" "inplace/CMakeFiles/ipOuterPlus_mexa64.dir/ipOuterPlus.cpp.o" "gcc" "inplace/CMakeFiles/ipOuterPlus_mexa64.dir/ipOuterPlus.cpp.o.d"
  )

# Targets to which this target links.
set(CMAKE_TARGET_LINKED_INFO_FILES
  "/work/wt/sparse/build32/host/CMakeFiles/mex.dir/DependInfo.cmake"
  "/work/wt/sparse/build32/host/CMakeFiles/mat.dir/DependInfo.cmake"
  "/work/wt/sparse/build32/host/CMakeFiles/mx.dir/DependInfo.cmake"
  )

# Fortran module output directory.
set(CMAKE_Fortran_TARGET_MODULE_DIR "")
