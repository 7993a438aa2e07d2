# Empty dependencies file for dotscale_test.
# This may be replaced when dependencies are built.
