# Empty custom commands generated dependencies file for toolbox_files.
# This may be replaced when dependencies are built.
