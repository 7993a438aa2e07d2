# Empty compiler generated dependencies file for ipArrayPlus_mexa64.
# This may be replaced when dependencies are built.
