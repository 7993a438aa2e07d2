# Empty compiler generated dependencies file for lrk_hist_mexa64.
# This may be replaced when dependencies are built.
