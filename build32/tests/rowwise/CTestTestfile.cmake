# CMake generated Testfile for 
# Source directory: /work/wt/sparse/tests/rowwise
# Build directory: /work/wt/sparse/build32/tests/rowwise
# 
# This file includes the relevant testing commands required for 
# testing this directory and lists subdirectories to be tested as well.
add_test([=[l2unit_test]=] "/usr/bin/qemu-i386" "/work/wt/sparse/build32/tests/rowwise/l2unit_test")
set_tests_properties([=[l2unit_test]=] PROPERTIES  _BACKTRACE_TRIPLES "/work/wt/sparse/tests/CMakeLists.txt;27;add_test;/work/wt/sparse/tests/rowwise/CMakeLists.txt;1;add_module_test;/work/wt/sparse/tests/rowwise/CMakeLists.txt;0;")
add_test([=[dotscale_test]=] "/usr/bin/qemu-i386" "/work/wt/sparse/build32/tests/rowwise/dotscale_test")
set_tests_properties([=[dotscale_test]=] PROPERTIES  _BACKTRACE_TRIPLES "/work/wt/sparse/tests/CMakeLists.txt;27;add_test;/work/wt/sparse/tests/rowwise/CMakeLists.txt;14;add_module_test;/work/wt/sparse/tests/rowwise/CMakeLists.txt;0;")
