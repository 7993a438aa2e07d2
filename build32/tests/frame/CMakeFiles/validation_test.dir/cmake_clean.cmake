file(REMOVE_RECURSE
  "CMakeFiles/validation_test.dir/__/__/frame/druCheck.cpp.o"
  "CMakeFiles/validation_test.dir/__/__/frame/druCheck.cpp.o.d"
  "CMakeFiles/validation_test.dir/validation_test.cpp.o"
  "CMakeFiles/validation_test.dir/validation_test.cpp.o.d"
  "validation_test"
  "validation_test.pdb"
)

# Per-language clean rules from dependency scanning.
foreach(lang CXX)
  include(CMakeFiles/validation_test.dir/cmake_clean_${lang}.cmake OPTIONAL)
endforeach()
