
# Consider dependencies only in project.
set(CMAKE_DEPENDS_IN_PROJECT_ONLY OFF)

# The set of languages for which implicit dependencies are needed:
set(CMAKE_DEPENDS_LANGUAGES
  )

# The set of dependency files which are needed:
set(CMAKE_DEPENDS_DEPENDENCY_FILES
  "/work/wt/sparse/tests/bits/digest_test.cpp" "tests/bits/CMakeFiles/digest_test.dir/digest_test.cpp.o" "gcc" "tests/bits/CMakeFiles/digest_test.dir/digest_test.cpp.o.d"
  )

# Targets to which this target links.
set(CMAKE_TARGET_LINKED_INFO_FILES
  "/work/wt/sparse/build32/tests/googletest/googletest/CMakeFiles/gtest_main.dir/DependInfo.cmake"
  "/work/wt/sparse/build32/tests/googletest/googletest/CMakeFiles/gtest.dir/DependInfo.cmake"
  "/work/wt/sparse/build32/host/CMakeFiles/mex.dir/DependInfo.cmake"
  "/work/wt/sparse/build32/host/CMakeFiles/mx.dir/DependInfo.cmake"
  "/work/wt/sparse/build32/host/CMakeFiles/mat.dir/DependInfo.cmake"
  )

# Fortran module output directory.
set(CMAKE_Fortran_TARGET_MODULE_DIR "")
