# Empty dependencies file for wrapped_sizes_test.
# This may be replaced when dependencies are built.
