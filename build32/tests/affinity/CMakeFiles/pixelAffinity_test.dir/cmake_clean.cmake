file(REMOVE_RECURSE
  "CMakeFiles/pixelAffinity_test.dir/pixelAffinity_test.cpp.o"
  "CMakeFiles/pixelAffinity_test.dir/pixelAffinity_test.cpp.o.d"
  "pixelAffinity_test"
  "pixelAffinity_test.pdb"
)

# Per-language clean rules from dependency scanning.
foreach(lang CXX)
  include(CMakeFiles/pixelAffinity_test.dir/cmake_clean_${lang}.cmake OPTIONAL)
endforeach()
