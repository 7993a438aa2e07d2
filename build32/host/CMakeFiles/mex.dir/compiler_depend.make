# Empty compiler generated dependencies file for mex.
# This may be replaced when dependencies are built.
