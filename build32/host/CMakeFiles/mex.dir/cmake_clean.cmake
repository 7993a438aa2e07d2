file(REMOVE_RECURSE
  "CMakeFiles/mex.dir/mex.cpp.o"
  "CMakeFiles/mex.dir/mex.cpp.o.d"
  "libmex.pdb"
  "libmex.so"
)

# Per-language clean rules from dependency scanning.
foreach(lang CXX)
  include(CMakeFiles/mex.dir/cmake_clean_${lang}.cmake OPTIONAL)
endforeach()
