# Empty compiler generated dependencies file for inplace_test.
# This may be replaced when dependencies are built.
