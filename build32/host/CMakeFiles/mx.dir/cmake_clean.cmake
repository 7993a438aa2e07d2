file(REMOVE_RECURSE
  "CMakeFiles/mx.dir/mx.cpp.o"
  "CMakeFiles/mx.dir/mx.cpp.o.d"
  "libmx.pdb"
  "libmx.so"
)

# Per-language clean rules from dependency scanning.
foreach(lang CXX)
  include(CMakeFiles/mx.dir/cmake_clean_${lang}.cmake OPTIONAL)
endforeach()
