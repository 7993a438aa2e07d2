# Empty dependencies file for validation_test.
# This may be replaced when dependencies are built.
