file(REMOVE_RECURSE
  "CMakeFiles/hist_kernel_test.dir/hist_kernel_test.cpp.o"
  "CMakeFiles/hist_kernel_test.dir/hist_kernel_test.cpp.o.d"
  "hist_kernel_test"
  "hist_kernel_test.pdb"
)

# Per-language clean rules from dependency scanning.
foreach(lang CXX)
  include(CMakeFiles/hist_kernel_test.dir/cmake_clean_${lang}.cmake OPTIONAL)
endforeach()
