% PEER_HIST_KERNEL_CROSS  The cross kernel hist_kernel(X, gamma, Y) of 2000 against
% 2000 histograms of 256 bins, against the same matrix in vectorised Octave code (one
% column of distances per sample of Y) and, where VLFeat's Octave module is on the
% path, vl_alldist2(X, Y, 'CHI2') followed by exp. Also the export of the lrk_hist
% factor to the same new samples with lrk_hist_extend.
1;

function K = octave_cross_kernel(X, gamma, Y)
  K = zeros(columns(X), columns(Y));
  for j = 1:columns(Y)
    y = Y(:, j);
    q = X + y; q(q == 0) = 1;
    K(:, j) = exp((-gamma) * sum((X - y).^2 ./ q, 1))';
  end
end

function K = vlfeat_cross_kernel(X, gamma, Y)
  K = exp((-gamma) * vl_alldist2(X, Y, 'CHI2'));
end

function report(name, t, module_time, entries, K, reference)
  printf('  %-26s %8.1f ms  %5.1f ns/entry  (%.2fx the module''s time)\n', name, 1000 * t, ...
         1e9 * t / entries, t / module_time);
  same = K(:) == reference(:) | (isnan(K(:)) & isnan(reference(:)));
  printf('  %-26s entries with the module''s bits: %d of %d, largest difference %.2g\n', '', ...
         sum(same), numel(K), max(abs(K(:) - reference(:))));
end

rand('seed', 5);
d = 256; n = 2000; m = 2000; gamma = 0.5;
X = rand(d, n); X(rand(d, n) < 0.2) = 0; X = X ./ sum(X, 1);
Y = rand(d, m); Y(rand(d, m) < 0.2) = 0; Y = Y ./ sum(Y, 1);

peers = {'vectorised Octave', @octave_cross_kernel};
if exist('vl_alldist2')
  peers(end+1, :) = {'vl_alldist2 + exp', @vlfeat_cross_kernel};
else
  printf('(vl_alldist2 is not on the path: install octave-vlfeat to compare with VLFeat)\n');
end

times = zeros(3, 1 + rows(peers));
results = cell(1, rows(peers));
for t = 1:3
  tic; K = hist_kernel(X, gamma, Y); times(t, 1) = toc;
  for p = 1:rows(peers)
    tic; results{p} = peers{p, 2}(X, gamma, Y); times(t, 1 + p) = toc;
  end
end
t = median(times, 1);
printf('hist_kernel(X, gamma, Y), %d x %d histograms of %d bins (medians of 3 runs)\n', n, m, d);
printf('  %-26s %8.1f ms  %5.1f ns/entry\n', 'module', 1000 * t(1), 1e9 * t(1) / (n * m));
for p = 1:rows(peers)
  report(peers{p, 1}, t(1 + p), t(1), n * m, results{p}, K);
end

% The two-input form on the training set alone, for the time per entry: it computes
% one triangle, n (n - 1) / 2 entries.
times = zeros(3, 1);
for t = 1:3
  tic; hist_kernel(X, gamma); times(t) = toc;
end
t2 = median(times);
printf('  %-26s %8.1f ms  %5.1f ns/entry of its triangle\n', 'hist_kernel(X, gamma)', 1000 * t2, ...
       1e9 * t2 / (n * (n - 1) / 2));

% Low-rank features of the new samples: lrk_hist on X, then lrk_hist_extend on Y.
r = 100;
times = zeros(3, 2);
for t = 1:3
  tic; [G, P] = lrk_hist(X, gamma, 0, r); times(t, 1) = toc;
  tic; F = lrk_hist_extend(Y, X, gamma, G, P); times(t, 2) = toc;
end
t = median(times, 1);
printf('lrk_hist to rank %d: %.1f ms; lrk_hist_extend of the %d new samples: %.1f ms\n', ...
       r, 1000 * t(1), m, 1000 * t(2));
printf('  relative error of F * G'' against the cross kernel: %.2e\n', ...
       norm(K(P, :)' - F * G', 'fro') / norm(K, 'fro'));
