file(REMOVE_RECURSE
  "CMakeFiles/l2unit_test.dir/l2unit_test.cpp.o"
  "CMakeFiles/l2unit_test.dir/l2unit_test.cpp.o.d"
  "l2unit_test"
  "l2unit_test.pdb"
)

# Per-language clean rules from dependency scanning.
foreach(lang CXX)
  include(CMakeFiles/l2unit_test.dir/cmake_clean_${lang}.cmake OPTIONAL)
endforeach()
