file(REMOVE_RECURSE
  "CMakeFiles/dotprobe_linux.dir/__/__/rowwise/dotprobe.cpp.o"
  "CMakeFiles/dotprobe_linux.dir/__/__/rowwise/dotprobe.cpp.o.d"
  "dotprobe.mexa64"
  "dotprobe.pdb"
)

# Per-language clean rules from dependency scanning.
foreach(lang CXX)
  include(CMakeFiles/dotprobe_linux.dir/cmake_clean_${lang}.cmake OPTIONAL)
endforeach()
