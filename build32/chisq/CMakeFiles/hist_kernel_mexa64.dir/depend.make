# Empty dependencies file for hist_kernel_mexa64.
# This may be replaced when dependencies are built.
