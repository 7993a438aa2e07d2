% PEER_LRK_EXTEND  The compiled lrk_hist_extend against the interpreted extension it
% replaced (tests/chisq/reference_extend.m, over hist_kernel's cross kernel), for
% 2000 training and 2000 new histograms of 256 bins at ranks 8 to 256; and
% hist_distance beside hist_kernel on the 2000 training histograms. Medians of 7
% runs (5 for the matrices), in octave-cli, taken alternately; wall time (tic, toc) and processor time
% (cputime), which a machine shared with other work disturbs less. The histograms come from the integer
% formula that bench/peer_lrk_extend.py uses too, so scikit-learn's
% Nystroem.transform is timed there on the same data. Last, the three on 2000 sparse
% histograms of 10000 bins at 1%.
1;

function X = formula_histograms(d, n, offset)
  [f, i] = ndgrid(0:d-1, offset + (0:n-1));
  X = mod(f * 7919 + i * 104729 + mod(f .* i, 977) * 31, 10007) / 10007;
  X = X ./ sum(X, 1);
end

addpath(fullfile(fileparts(mfilename('fullpath')), '..', 'tests', 'chisq'));
d = 256; n = 2000; m = 2000; gamma = 1;
X = formula_histograms(d, n, 0);
Y = formula_histograms(d, m, n);
fprintf('lrk_hist_extend, %d training and %d new histograms of %d bins (medians of 7 runs)\n', n, m, d);
fprintf('  rank   compiled (wall, cpu)   interpreted (wall, cpu)   speed-up (wall, cpu)   same bits\n');
for r = [8 16 32 64 128 256]
  [G, P] = lrk_hist(X, gamma, 0, r);
  wall = zeros(7, 2);
  cpu = zeros(7, 2);
  for t = 1:7
    c = cputime; tic; F = lrk_hist_extend(Y, X, gamma, G, P); wall(t, 1) = toc; cpu(t, 1) = cputime - c;
    c = cputime; tic; R = reference_extend(Y, X, gamma, G, P, -1); wall(t, 2) = toc; cpu(t, 2) = cputime - c;
  end
  w = median(wall, 1);
  c = median(cpu, 1);
  fprintf('  %4d   %7.1f %7.1f ms     %8.1f %8.1f ms      %5.1fx %5.1fx          %d\n', r, 1000 * w(1), ...
          1000 * c(1), 1000 * w(2), 1000 * c(2), w(2) / w(1), c(2) / c(1), isequal(F, R));
end

wall = zeros(5, 3);
cpu = zeros(5, 3);
for t = 1:5
  c = cputime; tic; D = hist_distance(X); wall(t, 1) = toc; cpu(t, 1) = cputime - c;
  clear D;
  c = cputime; tic; K = hist_kernel(X, gamma); wall(t, 2) = toc; cpu(t, 2) = cputime - c;
  clear K;
  c = cputime; tic; g = hist_gamma(X); wall(t, 3) = toc; cpu(t, 3) = cputime - c;
end
w = median(wall, 1);
c = median(cpu, 1);
fprintf('%d histograms of %d bins (wall, cpu): hist_distance(X) %.1f, %.1f ms; hist_kernel(X, gamma) %.1f, %.1f ms; ratio %.3f, %.3f; hist_gamma(X) %.1f, %.1f ms\n', ...
        n, d, 1000 * w(1), 1000 * c(1), 1000 * w(2), 1000 * c(2), w(1) / w(2), c(1) / c(2), 1000 * w(3), 1000 * c(3));

rand('seed', 23);
S = sprand(10000, 2000, 0.01);
wall = zeros(3, 3);
for t = 1:3
  tic; D = hist_distance(S); wall(t, 1) = toc;
  clear D;
  tic; K = hist_kernel(S, gamma); wall(t, 2) = toc;
  clear K;
  tic; g = hist_gamma(S); wall(t, 3) = toc;
end
w = median(wall, 1);
fprintf('2000 sparse histograms of 10000 bins at 1%% (wall, medians of 3): hist_distance(S) %.1f ms; hist_kernel(S, gamma) %.1f ms; ratio %.3f; hist_gamma(S) %.1f ms\n', ...
        1000 * w(1), 1000 * w(2), w(1) / w(2), 1000 * w(3));
