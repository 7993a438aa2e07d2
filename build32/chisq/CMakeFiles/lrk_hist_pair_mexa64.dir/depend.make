# Empty dependencies file for lrk_hist_pair_mexa64.
# This may be replaced when dependencies are built.
