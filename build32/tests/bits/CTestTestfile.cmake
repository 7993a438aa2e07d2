# CMake generated Testfile for 
# Source directory: /work/wt/sparse/tests/bits
# Build directory: /work/wt/sparse/build32/tests/bits
# 
# This file includes the relevant testing commands required for 
# testing this directory and lists subdirectories to be tested as well.
add_test([=[digest_test]=] "/usr/bin/qemu-i386" "/work/wt/sparse/build32/tests/bits/digest_test")
set_tests_properties([=[digest_test]=] PROPERTIES  _BACKTRACE_TRIPLES "/work/wt/sparse/tests/CMakeLists.txt;27;add_test;/work/wt/sparse/tests/bits/CMakeLists.txt;7;add_module_test;/work/wt/sparse/tests/bits/CMakeLists.txt;0;")
add_test([=[wrapped_sizes_test]=] "/usr/bin/qemu-i386" "/work/wt/sparse/build32/tests/bits/wrapped_sizes_test")
set_tests_properties([=[wrapped_sizes_test]=] PROPERTIES  _BACKTRACE_TRIPLES "/work/wt/sparse/tests/CMakeLists.txt;27;add_test;/work/wt/sparse/tests/bits/CMakeLists.txt;7;add_module_test;/work/wt/sparse/tests/bits/CMakeLists.txt;0;")
add_test([=[digest_test_plain]=] "/usr/bin/qemu-i386" "/work/wt/sparse/build32/tests/bits/digest_test")
set_tests_properties([=[digest_test_plain]=] PROPERTIES  ENVIRONMENT "MEXTOOLBOX_SIMD=plain" _BACKTRACE_TRIPLES "/work/wt/sparse/tests/bits/CMakeLists.txt;14;add_test;/work/wt/sparse/tests/bits/CMakeLists.txt;0;")
add_test([=[digest_test_avx2]=] "/usr/bin/qemu-i386" "/work/wt/sparse/build32/tests/bits/digest_test")
set_tests_properties([=[digest_test_avx2]=] PROPERTIES  ENVIRONMENT "MEXTOOLBOX_SIMD=avx2" _BACKTRACE_TRIPLES "/work/wt/sparse/tests/bits/CMakeLists.txt;14;add_test;/work/wt/sparse/tests/bits/CMakeLists.txt;0;")
