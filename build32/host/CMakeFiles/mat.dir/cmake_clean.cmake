file(REMOVE_RECURSE
  "CMakeFiles/mat.dir/mat.cpp.o"
  "CMakeFiles/mat.dir/mat.cpp.o.d"
  "libmat.pdb"
  "libmat.so"
)

# Per-language clean rules from dependency scanning.
foreach(lang CXX)
  include(CMakeFiles/mat.dir/cmake_clean_${lang}.cmake OPTIONAL)
endforeach()
