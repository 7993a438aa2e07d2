# Empty compiler generated dependencies file for pixelAffinity_test.
# This may be replaced when dependencies are built.
