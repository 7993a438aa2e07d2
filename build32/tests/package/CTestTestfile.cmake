# CMake generated Testfile for 
# Source directory: /work/wt/sparse/tests/package
# Build directory: /work/wt/sparse/build32/tests/package
# 
# This file includes the relevant testing commands required for 
# testing this directory and lists subdirectories to be tested as well.
