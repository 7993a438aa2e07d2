# Empty compiler generated dependencies file for lrk_hist_test.
# This may be replaced when dependencies are built.
