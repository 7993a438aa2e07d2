file(REMOVE_RECURSE
  "CMakeFiles/dotscale_test.dir/dotscale_test.cpp.o"
  "CMakeFiles/dotscale_test.dir/dotscale_test.cpp.o.d"
  "dotscale_test"
  "dotscale_test.pdb"
)

# Per-language clean rules from dependency scanning.
foreach(lang CXX)
  include(CMakeFiles/dotscale_test.dir/cmake_clean_${lang}.cmake OPTIONAL)
endforeach()
