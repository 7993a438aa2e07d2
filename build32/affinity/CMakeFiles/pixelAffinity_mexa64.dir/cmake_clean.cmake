file(REMOVE_RECURSE
  "../toolbox/pixelAffinity.mexa64"
  "../toolbox/pixelAffinity.pdb"
  "CMakeFiles/pixelAffinity_mexa64.dir/pixelAffinity.cpp.o"
  "CMakeFiles/pixelAffinity_mexa64.dir/pixelAffinity.cpp.o.d"
)

# Per-language clean rules from dependency scanning.
foreach(lang CXX)
  include(CMakeFiles/pixelAffinity_mexa64.dir/cmake_clean_${lang}.cmake OPTIONAL)
endforeach()
