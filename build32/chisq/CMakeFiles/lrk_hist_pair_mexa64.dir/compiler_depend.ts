# CMAKE generated file: DO NOT EDIT!
# Timestamp file for compiler generated dependencies management for lrk_hist_pair_mexa64.
