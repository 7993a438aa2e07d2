# Empty compiler generated dependencies file for dotprobe_linux.
# This may be replaced when dependencies are built.
