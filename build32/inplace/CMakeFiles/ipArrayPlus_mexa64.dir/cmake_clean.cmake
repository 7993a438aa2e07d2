file(REMOVE_RECURSE
  "../toolbox/ipArrayPlus.mexa64"
  "../toolbox/ipArrayPlus.pdb"
  "CMakeFiles/ipArrayPlus_mexa64.dir/__/frame/druCheck.cpp.o"
  "CMakeFiles/ipArrayPlus_mexa64.dir/__/frame/druCheck.cpp.o.d"
  "CMakeFiles/ipArrayPlus_mexa64.dir/__/frame/mexVersion.cpp.o"
  "CMakeFiles/ipArrayPlus_mexa64.dir/__/frame/mexVersion.cpp.o.d"
  "CMakeFiles/ipArrayPlus_mexa64.dir/ipArrayPlus.cpp.o"
  "CMakeFiles/ipArrayPlus_mexa64.dir/ipArrayPlus.cpp.o.d"
)

# Per-language clean rules from dependency scanning.
foreach(lang CXX)
  include(CMakeFiles/ipArrayPlus_mexa64.dir/cmake_clean_${lang}.cmake OPTIONAL)
endforeach()
