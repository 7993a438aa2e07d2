file(REMOVE_RECURSE
  "../toolbox/ipOuterMinus.mexa64"
  "../toolbox/ipOuterMinus.pdb"
  "CMakeFiles/ipOuterMinus_mexa64.dir/__/frame/druCheck.cpp.o"
  "CMakeFiles/ipOuterMinus_mexa64.dir/__/frame/druCheck.cpp.o.d"
  "CMakeFiles/ipOuterMinus_mexa64.dir/__/frame/mexVersion.cpp.o"
  "CMakeFiles/ipOuterMinus_mexa64.dir/__/frame/mexVersion.cpp.o.d"
  "CMakeFiles/ipOuterMinus_mexa64.dir/ipOuterMinus.cpp.o"
  "CMakeFiles/ipOuterMinus_mexa64.dir/ipOuterMinus.cpp.o.d"
)

# Per-language clean rules from dependency scanning.
foreach(lang CXX)
  include(CMakeFiles/ipOuterMinus_mexa64.dir/cmake_clean_${lang}.cmake OPTIONAL)
endforeach()
