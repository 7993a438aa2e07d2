% VLFEAT_HIST_KERNEL  The chi-square kernel matrix through VLFeat's vl_alldist2 (the
% octave-vlfeat package), as hist_kernel(X, gamma) defines it.
function K = vlfeat_hist_kernel(X, gamma)
  K = exp((-gamma) * vl_alldist2(X, 'CHI2'));
end
