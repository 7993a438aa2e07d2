# Empty compiler generated dependencies file for dotscale_mexa64.
# This may be replaced when dependencies are built.
