file(REMOVE_RECURSE
  "CMakeFiles/wrapped_sizes_test.dir/wrapped_sizes_test.cpp.o"
  "CMakeFiles/wrapped_sizes_test.dir/wrapped_sizes_test.cpp.o.d"
  "wrapped_sizes_test"
  "wrapped_sizes_test.pdb"
)

# Per-language clean rules from dependency scanning.
foreach(lang CXX)
  include(CMakeFiles/wrapped_sizes_test.dir/cmake_clean_${lang}.cmake OPTIONAL)
endforeach()
