# Empty compiler generated dependencies file for ipOuterMinus_mexa64.
# This may be replaced when dependencies are built.
