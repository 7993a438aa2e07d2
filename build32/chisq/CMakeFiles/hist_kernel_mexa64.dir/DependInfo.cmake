
# Consider dependencies only in project.
set(CMAKE_DEPENDS_IN_PROJECT_ONLY OFF)

# The set of languages for which implicit dependencies are needed:
set(CMAKE_DEPENDS_LANGUAGES
  )

# The set of dependency files which are needed:
set(CMAKE_DEPENDS_DEPENDENCY_FILES
  "/work/wt/sparse/frame/mexVersion.cpp" "chisq/CMakeFiles/hist_kernel_mexa64.dir/__/frame/mexVersion.cpp.o" "gcc" "chisq/CMakeFiles/hist_kernel_mexa64.dir/__/frame/mexVersion.cpp.o.d"
  "/work/wt/sparse/chisq/hist_kernel.cpp" "chisq/CMakeFiles/hist_kernel_mexa64.dir/hist_kernel.cpp.o" "gcc" "chisq/CMakeFiles/hist_kernel_mexa64.dir/hist_kernel.cpp.o.d"
  )

# Targets to which this target links.
set(CMAKE_TARGET_LINKED_INFO_FILES
  "/work/wt/sparse/build32/host/CMakeFiles/mex.dir/DependInfo.cmake"
  "/work/wt/sparse/build32/host/CMakeFiles/mat.dir/DependInfo.cmake"
  "/work/wt/sparse/build32/host/CMakeFiles/mx.dir/DependInfo.cmake"
  )

# Fortran module output directory.
set(CMAKE_Fortran_TARGET_MODULE_DIR "")
