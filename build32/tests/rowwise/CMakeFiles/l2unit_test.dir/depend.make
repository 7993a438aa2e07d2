# Empty dependencies file for l2unit_test.
# This may be replaced when dependencies are built.
