# Empty compiler generated dependencies file for mx.
# This may be replaced when dependencies are built.
