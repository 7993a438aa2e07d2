file(REMOVE_RECURSE
  "CMakeFiles/toolbox_files"
)

# Per-language clean rules from dependency scanning.
foreach(lang )
  include(CMakeFiles/toolbox_files.dir/cmake_clean_${lang}.cmake OPTIONAL)
endforeach()
