# CMake generated Testfile for 
# Source directory: /work/wt/sparse/tests/chisq
# Build directory: /work/wt/sparse/build32/tests/chisq
# 
# This file includes the relevant testing commands required for 
# testing this directory and lists subdirectories to be tested as well.
add_test([=[hist_kernel_test]=] "/usr/bin/qemu-i386" "/work/wt/sparse/build32/tests/chisq/hist_kernel_test")
set_tests_properties([=[hist_kernel_test]=] PROPERTIES  _BACKTRACE_TRIPLES "/work/wt/sparse/tests/CMakeLists.txt;27;add_test;/work/wt/sparse/tests/chisq/CMakeLists.txt;1;add_module_test;/work/wt/sparse/tests/chisq/CMakeLists.txt;0;")
add_test([=[lrk_hist_test]=] "/usr/bin/qemu-i386" "/work/wt/sparse/build32/tests/chisq/lrk_hist_test")
set_tests_properties([=[lrk_hist_test]=] PROPERTIES  _BACKTRACE_TRIPLES "/work/wt/sparse/tests/CMakeLists.txt;27;add_test;/work/wt/sparse/tests/chisq/CMakeLists.txt;3;add_module_test;/work/wt/sparse/tests/chisq/CMakeLists.txt;0;")
