# Empty dependencies file for l2unit_mexa64.
# This may be replaced when dependencies are built.
