file(REMOVE_RECURSE
  "../toolbox/dotscale.mexa64"
  "../toolbox/dotscale.pdb"
  "CMakeFiles/dotscale_mexa64.dir/__/frame/mexVersion.cpp.o"
  "CMakeFiles/dotscale_mexa64.dir/__/frame/mexVersion.cpp.o.d"
  "CMakeFiles/dotscale_mexa64.dir/dotscale.cpp.o"
  "CMakeFiles/dotscale_mexa64.dir/dotscale.cpp.o.d"
)

# Per-language clean rules from dependency scanning.
foreach(lang CXX)
  include(CMakeFiles/dotscale_mexa64.dir/cmake_clean_${lang}.cmake OPTIONAL)
endforeach()
