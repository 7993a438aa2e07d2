file(REMOVE_RECURSE
  "CMakeFiles/fuzz_modules.dir/fuzz_modules.cpp.o"
  "CMakeFiles/fuzz_modules.dir/fuzz_modules.cpp.o.d"
  "fuzz_modules"
  "fuzz_modules.pdb"
)

# Per-language clean rules from dependency scanning.
foreach(lang CXX)
  include(CMakeFiles/fuzz_modules.dir/cmake_clean_${lang}.cmake OPTIONAL)
endforeach()
