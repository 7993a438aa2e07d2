# Empty dependencies file for ipOuterPlus_mexa64.
# This may be replaced when dependencies are built.
