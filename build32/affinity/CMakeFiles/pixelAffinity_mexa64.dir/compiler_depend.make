# Empty compiler generated dependencies file for pixelAffinity_mexa64.
# This may be replaced when dependencies are built.
