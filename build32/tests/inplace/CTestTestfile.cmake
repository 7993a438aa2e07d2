# CMake generated Testfile for 
# Source directory: /work/wt/sparse/tests/inplace
# Build directory: /work/wt/sparse/build32/tests/inplace
# 
# This file includes the relevant testing commands required for 
# testing this directory and lists subdirectories to be tested as well.
add_test([=[inplace_test]=] "/usr/bin/qemu-i386" "/work/wt/sparse/build32/tests/inplace/inplace_test")
set_tests_properties([=[inplace_test]=] PROPERTIES  _BACKTRACE_TRIPLES "/work/wt/sparse/tests/CMakeLists.txt;27;add_test;/work/wt/sparse/tests/inplace/CMakeLists.txt;1;add_module_test;/work/wt/sparse/tests/inplace/CMakeLists.txt;0;")
