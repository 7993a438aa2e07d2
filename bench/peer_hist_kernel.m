% PEER_HIST_KERNEL  hist_kernel against the chi-square kernel matrix written in
% vectorised Octave code (one column of distances per sample, as whole-matrix
% operations), on 1000 histograms of 256 bins.

rand('seed', 5);
d = 256; n = 1000; gamma = 0.5;
X = rand(d, n); X(rand(d, n) < 0.2) = 0; X = X ./ sum(X, 1);

times = zeros(3, 2);
for t = 1:3
  tic; K = hist_kernel(X, gamma); times(t, 1) = toc;
  tic; OK = octave_hist_kernel(X, gamma); times(t, 2) = toc;
end
t = median(times, 1);
printf('hist_kernel, %d histograms of %d bins (medians of 3 runs)\n', n, d);
printf('  module:             %8.1f ms\n', 1000 * t(1));
printf('  vectorised Octave:  %8.1f ms   (%.0fx the module)\n', 1000 * t(2), t(2) / t(1));
printf('  entries with the same bits: %d of %d, largest difference %.2g\n', ...
       sum(K(:) == OK(:)), numel(K), max(abs(K(:) - OK(:))));
