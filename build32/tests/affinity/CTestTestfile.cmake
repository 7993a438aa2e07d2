# CMake generated Testfile for 
# Source directory: /work/wt/sparse/tests/affinity
# Build directory: /work/wt/sparse/build32/tests/affinity
# 
# This file includes the relevant testing commands required for 
# testing this directory and lists subdirectories to be tested as well.
add_test([=[pixelAffinity_test]=] "/usr/bin/qemu-i386" "/work/wt/sparse/build32/tests/affinity/pixelAffinity_test")
set_tests_properties([=[pixelAffinity_test]=] PROPERTIES  ENVIRONMENT "ASAN_OPTIONS=allocator_may_return_null=1;GTEST_FILTER=-PixelAffinity.RejectsMoreTripletsThan32BitsCount" _BACKTRACE_TRIPLES "/work/wt/sparse/tests/CMakeLists.txt;27;add_test;/work/wt/sparse/tests/affinity/CMakeLists.txt;1;add_module_test;/work/wt/sparse/tests/affinity/CMakeLists.txt;0;")
