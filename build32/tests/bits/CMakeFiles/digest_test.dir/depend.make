# Empty dependencies file for digest_test.
# This may be replaced when dependencies are built.
