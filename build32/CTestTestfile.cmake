# CMake generated Testfile for 
# Source directory: /work/wt/sparse
# Build directory: /work/wt/sparse/build32
# 
# This file includes the relevant testing commands required for 
# testing this directory and lists subdirectories to be tested as well.
subdirs("host")
subdirs("chisq")
subdirs("affinity")
subdirs("inplace")
subdirs("rowwise")
subdirs("tests")
