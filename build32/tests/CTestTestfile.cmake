# CMake generated Testfile for 
# Source directory: /work/wt/sparse/tests
# Build directory: /work/wt/sparse/build32/tests
# 
# This file includes the relevant testing commands required for 
# testing this directory and lists subdirectories to be tested as well.
add_test([=[abi_mexa64]=] "bash" "/work/wt/sparse/tests/abi/check_mexa64.sh" "/usr/bin/readelf" "/work/wt/sparse/build32/toolbox" "hist_kernel;lrk_hist;lrk_hist_pair;pixelAffinity;ipOuterPlus;ipOuterMinus;ipArrayPlus;ipScalarPlus;l2unit;l2unit_typed;dotscale;dotscale_typed" "pixelAffinity")
set_tests_properties([=[abi_mexa64]=] PROPERTIES  _BACKTRACE_TRIPLES "/work/wt/sparse/tests/CMakeLists.txt;63;add_test;/work/wt/sparse/tests/CMakeLists.txt;0;")
subdirs("googletest")
subdirs("frame")
subdirs("chisq")
subdirs("affinity")
subdirs("inplace")
subdirs("rowwise")
subdirs("package")
subdirs("bits")
subdirs("fuzz")
