file(REMOVE_RECURSE
  "../toolbox/hist_kernel.mexa64"
  "../toolbox/hist_kernel.pdb"
  "CMakeFiles/hist_kernel_mexa64.dir/__/frame/mexVersion.cpp.o"
  "CMakeFiles/hist_kernel_mexa64.dir/__/frame/mexVersion.cpp.o.d"
  "CMakeFiles/hist_kernel_mexa64.dir/hist_kernel.cpp.o"
  "CMakeFiles/hist_kernel_mexa64.dir/hist_kernel.cpp.o.d"
)

# Per-language clean rules from dependency scanning.
foreach(lang CXX)
  include(CMakeFiles/hist_kernel_mexa64.dir/cmake_clean_${lang}.cmake OPTIONAL)
endforeach()
