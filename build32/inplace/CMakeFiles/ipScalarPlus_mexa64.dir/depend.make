# Empty dependencies file for ipScalarPlus_mexa64.
# This may be replaced when dependencies are built.
