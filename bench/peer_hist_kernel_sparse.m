% PEER_HIST_KERNEL_SPARSE  hist_kernel on sparse histograms (d = 10000 bins, n = 2000
% samples, sprand at 0.2% to 50%): the sparse matrix, full() of it (zeros skipped),
% full() on the path that reads every feature (MEXTOOLBOX_CHISQ=dense, the only path
% before sparse input), and VLFeat's vl_alldist2 on the sparse matrix followed by exp,
% where octave-vlfeat is installed. Then lrk_hist at n = 20000, d = 10000, 1%, rank
% 300, sparse and full(). Medians of up to 3 runs (fewer once 30 s are spent); the
% ratios are to the full path's time. Writes a JSON record when `results_file` is set.
1;

function K = on_full_path(X, gamma)
  setenv('MEXTOOLBOX_CHISQ', 'dense');
  K = hist_kernel(X, gamma);
  unsetenv('MEXTOOLBOX_CHISQ');
end

record = struct('work', {}, 'peer', {}, 'seconds', {});
rand('seed', 19);
d = 10000; n = 2000; gamma = 0.5;
fprintf('hist_kernel, d = %d, n = %d (medians; ratio: full path / this)\n', d, n);
fprintf('%8s %12s %12s %12s %14s\n', 'density', 'full path', 'sparse', 'full()', 'vl_alldist2');
for density = [0.002 0.01 0.05 0.2 0.5]
  S = sprand(d, n, density);
  F = full(S);
  t_dense = median_time(@() on_full_path(F, gamma), 3, 30);
  t_sparse = median_time(@() hist_kernel(S, gamma), 3, 30);
  t_full = median_time(@() hist_kernel(F, gamma), 3, 30);
  work = sprintf('hist_kernel %g%%', 100 * density);
  record(end+1) = struct('work', work, 'peer', 'full path', 'seconds', t_dense);
  record(end+1) = struct('work', work, 'peer', 'sparse', 'seconds', t_sparse);
  record(end+1) = struct('work', work, 'peer', 'full()', 'seconds', t_full);
  vl = NaN;
  if exist('vl_alldist2') > 0
    vl = median_time(@() vlfeat_hist_kernel(S, gamma), 3, 30);
    record(end+1) = struct('work', work, 'peer', 'vl_alldist2 + exp', 'seconds', vl);
  end
  fprintf('%7.1f%% %9.0f ms %7.0f ms %4.1fx %7.0f ms %4.1fx %7.0f ms %4.1fx\n', 100 * density, ...
          1000 * t_dense, 1000 * t_sparse, t_dense / t_sparse, 1000 * t_full, t_dense / t_full, ...
          1000 * vl, t_dense / vl);
end

S = sprand(10000, 20000, 0.01);
t_sparse = median_time(@() lrk_hist(S, 1, 0, 300), 3, 30);
F = full(S);
t_full = median_time(@() lrk_hist(F, 1, 0, 300), 3, 30);
clear F;
record(end+1) = struct('work', 'lrk_hist 1%', 'peer', 'sparse', 'seconds', t_sparse);
record(end+1) = struct('work', 'lrk_hist 1%', 'peer', 'full()', 'seconds', t_full);
fprintf('lrk_hist, n = 20000, d = 10000, 1%%, rank 300: sparse %.0f ms, full() %.0f ms (%.1fx)\n', ...
        1000 * t_sparse, 1000 * t_full, t_full / t_sparse);

if exist('results_file', 'var')
  file = fopen(results_file, 'w');
  fputs(file, jsonencode(record));
  fclose(file);
end
