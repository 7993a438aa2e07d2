file(REMOVE_RECURSE
  "../toolbox/ipScalarPlus.mexa64"
  "../toolbox/ipScalarPlus.pdb"
  "CMakeFiles/ipScalarPlus_mexa64.dir/__/frame/druCheck.cpp.o"
  "CMakeFiles/ipScalarPlus_mexa64.dir/__/frame/druCheck.cpp.o.d"
  "CMakeFiles/ipScalarPlus_mexa64.dir/__/frame/mexVersion.cpp.o"
  "CMakeFiles/ipScalarPlus_mexa64.dir/__/frame/mexVersion.cpp.o.d"
  "CMakeFiles/ipScalarPlus_mexa64.dir/ipScalarPlus.cpp.o"
  "CMakeFiles/ipScalarPlus_mexa64.dir/ipScalarPlus.cpp.o.d"
)

# Per-language clean rules from dependency scanning.
foreach(lang CXX)
  include(CMakeFiles/ipScalarPlus_mexa64.dir/cmake_clean_${lang}.cmake OPTIONAL)
endforeach()
