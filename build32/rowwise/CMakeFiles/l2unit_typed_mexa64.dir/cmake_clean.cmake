file(REMOVE_RECURSE
  "../toolbox/l2unit_typed.mexa64"
  "../toolbox/l2unit_typed.pdb"
  "CMakeFiles/l2unit_typed_mexa64.dir/__/frame/mexVersion.cpp.o"
  "CMakeFiles/l2unit_typed_mexa64.dir/__/frame/mexVersion.cpp.o.d"
  "CMakeFiles/l2unit_typed_mexa64.dir/l2unit_typed.cpp.o"
  "CMakeFiles/l2unit_typed_mexa64.dir/l2unit_typed.cpp.o.d"
)

# Per-language clean rules from dependency scanning.
foreach(lang CXX)
  include(CMakeFiles/l2unit_typed_mexa64.dir/cmake_clean_${lang}.cmake OPTIONAL)
endforeach()
