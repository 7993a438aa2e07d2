# Empty dependencies file for mat.
# This may be replaced when dependencies are built.
