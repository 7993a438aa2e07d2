# CMake generated Testfile for 
# Source directory: /work/wt/sparse/tests/fuzz
# Build directory: /work/wt/sparse/build32/tests/fuzz
# 
# This file includes the relevant testing commands required for 
# testing this directory and lists subdirectories to be tested as well.
add_test([=[fuzz_modules]=] "/usr/bin/qemu-i386" "/work/wt/sparse/build32/tests/fuzz/fuzz_modules" "--seed" "1" "--calls" "5000")
set_tests_properties([=[fuzz_modules]=] PROPERTIES  _BACKTRACE_TRIPLES "/work/wt/sparse/tests/fuzz/CMakeLists.txt;19;add_test;/work/wt/sparse/tests/fuzz/CMakeLists.txt;0;")
