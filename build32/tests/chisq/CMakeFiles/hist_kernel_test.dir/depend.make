# Empty dependencies file for hist_kernel_test.
# This may be replaced when dependencies are built.
