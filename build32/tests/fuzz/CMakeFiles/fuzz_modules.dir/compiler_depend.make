# Empty compiler generated dependencies file for fuzz_modules.
# This may be replaced when dependencies are built.
