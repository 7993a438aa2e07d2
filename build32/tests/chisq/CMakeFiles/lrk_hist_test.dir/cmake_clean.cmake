file(REMOVE_RECURSE
  "CMakeFiles/lrk_hist_test.dir/lrk_hist_test.cpp.o"
  "CMakeFiles/lrk_hist_test.dir/lrk_hist_test.cpp.o.d"
  "lrk_hist_test"
  "lrk_hist_test.pdb"
)

# Per-language clean rules from dependency scanning.
foreach(lang CXX)
  include(CMakeFiles/lrk_hist_test.dir/cmake_clean_${lang}.cmake OPTIONAL)
endforeach()
