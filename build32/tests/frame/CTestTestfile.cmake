# CMake generated Testfile for 
# Source directory: /work/wt/sparse/tests/frame
# Build directory: /work/wt/sparse/build32/tests/frame
# 
# This file includes the relevant testing commands required for 
# testing this directory and lists subdirectories to be tested as well.
add_test([=[validation_test]=] "/usr/bin/qemu-i386" "/work/wt/sparse/build32/tests/frame/validation_test")
set_tests_properties([=[validation_test]=] PROPERTIES  _BACKTRACE_TRIPLES "/work/wt/sparse/tests/frame/CMakeLists.txt;4;add_test;/work/wt/sparse/tests/frame/CMakeLists.txt;0;")
