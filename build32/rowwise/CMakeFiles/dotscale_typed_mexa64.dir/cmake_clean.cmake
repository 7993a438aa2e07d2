file(REMOVE_RECURSE
  "../toolbox/dotscale_typed.mexa64"
  "../toolbox/dotscale_typed.pdb"
  "CMakeFiles/dotscale_typed_mexa64.dir/__/frame/mexVersion.cpp.o"
  "CMakeFiles/dotscale_typed_mexa64.dir/__/frame/mexVersion.cpp.o.d"
  "CMakeFiles/dotscale_typed_mexa64.dir/dotscale_typed.cpp.o"
  "CMakeFiles/dotscale_typed_mexa64.dir/dotscale_typed.cpp.o.d"
)

# Per-language clean rules from dependency scanning.
foreach(lang CXX)
  include(CMakeFiles/dotscale_typed_mexa64.dir/cmake_clean_${lang}.cmake OPTIONAL)
endforeach()
