# Empty dependencies file for dotscale_typed_mexa64.
# This may be replaced when dependencies are built.
