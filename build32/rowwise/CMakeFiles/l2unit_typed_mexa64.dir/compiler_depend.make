# Empty compiler generated dependencies file for l2unit_typed_mexa64.
# This may be replaced when dependencies are built.
