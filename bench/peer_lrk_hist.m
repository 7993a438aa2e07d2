% PEER_LRK_HIST  lrk_hist against the same pivoted incomplete Cholesky written in
% vectorised Octave code (one kernel column and one elimination per step, as whole
% vector operations), on 5000 histograms of 128 bins factorised to rank 100.

rand('seed', 3);
d = 128; n = 5000; r = 100; gamma = 1;
X = rand(d, n); X = X ./ sum(X, 1);

times = zeros(3, 2);
for t = 1:3
  tic; [G, P, rank, ratio] = lrk_hist(X, gamma, 0, r); times(t, 1) = toc;
  tic; [OG, OP, orank, oratio] = octave_lrk_hist(X, gamma, 0, r); times(t, 2) = toc;
end
t = median(times, 1);
printf('lrk_hist, n = %d, d = %d, r = %d: rank %d, residual ratio %.4f\n', n, d, r, rank, ratio);
printf('  module          %8.1f ms\n', 1000 * t(1));
printf('  Octave code     %8.1f ms  (%.1fx the module''s time)\n', 1000 * t(2), t(2) / t(1));
printf('  same pivots: %d, largest difference in G: %.2e (sums in another order)\n', ...
       isequal(P, OP), max(abs(G(:) - OG(:))));
