file(REMOVE_RECURSE
  "../toolbox/lrk_hist.mexa64"
  "../toolbox/lrk_hist.pdb"
  "CMakeFiles/lrk_hist_mexa64.dir/__/frame/mexVersion.cpp.o"
  "CMakeFiles/lrk_hist_mexa64.dir/__/frame/mexVersion.cpp.o.d"
  "CMakeFiles/lrk_hist_mexa64.dir/lrk_hist.cpp.o"
  "CMakeFiles/lrk_hist_mexa64.dir/lrk_hist.cpp.o.d"
)

# Per-language clean rules from dependency scanning.
foreach(lang CXX)
  include(CMakeFiles/lrk_hist_mexa64.dir/cmake_clean_${lang}.cmake OPTIONAL)
endforeach()
