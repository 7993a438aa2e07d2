file(REMOVE_RECURSE
  "../toolbox/ipOuterPlus.mexa64"
  "../toolbox/ipOuterPlus.pdb"
  "CMakeFiles/ipOuterPlus_mexa64.dir/__/frame/druCheck.cpp.o"
  "CMakeFiles/ipOuterPlus_mexa64.dir/__/frame/druCheck.cpp.o.d"
  "CMakeFiles/ipOuterPlus_mexa64.dir/__/frame/mexVersion.cpp.o"
  "CMakeFiles/ipOuterPlus_mexa64.dir/__/frame/mexVersion.cpp.o.d"
  "CMakeFiles/ipOuterPlus_mexa64.dir/ipOuterPlus.cpp.o"
  "CMakeFiles/ipOuterPlus_mexa64.dir/ipOuterPlus.cpp.o.d"
)

# Per-language clean rules from dependency scanning.
foreach(lang CXX)
  include(CMakeFiles/ipOuterPlus_mexa64.dir/cmake_clean_${lang}.cmake OPTIONAL)
endforeach()
