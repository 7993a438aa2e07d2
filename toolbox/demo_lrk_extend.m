function demo_lrk_extend(png_file)
% DEMO_LRK_EXTEND  Train and test a classifier with chi-square kernels.
%   Draws noisy histograms of five classes, trains on 2000 of them and
%   classifies 1000 others in two ways:
%
%   - exact kernel: kernel ridge regression on HIST_KERNEL(X, GAMMA), scored
%     on the test set with HIST_KERNEL(Y, GAMMA, X);
%   - low-rank features: [MODEL, F] = LRK_HIST_FIT(X, GAMMA, 0, R) gives the
%     training features in sample order, LRK_HIST_TRANSFORM(MODEL, Y) those
%     of the test set, and a linear ridge regression on them classifies,
%     for several ranks R.
%
%   GAMMA comes from the data: HIST_GAMMA(X), 1 / the mean chi-square
%   distance between training samples.
%
%   It prints the test accuracy and the time of each and writes a plot of
%   accuracy, kernel approximation error and time against the rank as a PNG:
%   DEMO_LRK_EXTEND(PNG_FILE), by default demo_lrk_extend.png in the
%   temporary folder (tempdir). Times are medians of three runs. The random
%   generator is left as it was.

  if nargin < 1
    png_file = fullfile(tempdir, 'demo_lrk_extend.png');
  end
  saved_rng = rng();
  restore_rng = onCleanup(@() rng(saved_rng));   % the caller's random state, back on return

  [X, train_label, Y, test_label, classes] = two_sets(2000, 1000);
  n = size(X, 2);
  gamma = hist_gamma(X);
  lambda = 0.1;
  targets = double(bsxfun(@eq, train_label(:), 1:classes));   % one column per class
  fprintf('%d classes; %d training and %d test histograms of %d bins; gamma = %g\n', ...
          classes, n, size(Y, 2), size(X, 1), gamma);

  % Exact kernel ridge regression: the n-by-n kernel, one n-by-n solve, then the
  % kernel between every test sample and every training sample.
  times = zeros(3, 3);
  for run = 1:3
    tic;
    K = hist_kernel(X, gamma);
    times(run, 1) = toc;
    alpha = (K + lambda * eye(n)) \ targets;
    times(run, 2) = toc;
    test_kernel = hist_kernel(Y, gamma, X);
    [~, predicted] = max(test_kernel * alpha, [], 2);
    times(run, 3) = toc;
  end
  steps = median(diff([zeros(3, 1), times], 1, 2), 1);
  exact_time = median(times(:, 3));
  exact_accuracy = mean(predicted(:) == test_label(:));
  fprintf('\nexact kernel ridge regression: test accuracy %.1f%%, %.0f ms\n', ...
          100 * exact_accuracy, 1000 * exact_time);
  fprintf('  (training kernel %.0f ms, n-by-n solve %.0f ms, test kernel and scores %.0f ms)\n', ...
          1000 * steps);
  times = zeros(3, 1);

  % Low-rank features: fit gives the training features in sample order (row i for
  % X(:, i)), with features * features' ~ K, and transform the test features, with
  % F * features' ~ test_kernel. Ridge regression on these features is kernel ridge
  % regression on the approximated kernel, at the cost of an r-by-r solve.
  ranks = [2 4 8 16 32 64 128 256];
  accuracy = zeros(size(ranks));
  approximation = zeros(size(ranks));
  low_rank_time = zeros(size(ranks));
  fprintf('\nlinear ridge regression on low-rank features (lrk_hist_fit, lrk_hist_transform)\n');
  fprintf('  rank   test accuracy   kernel error    time   of the exact time\n');
  for k = 1:numel(ranks)
    r = ranks(k);
    for run = 1:3
      tic;
      [model, features] = lrk_hist_fit(X, gamma, 0, r);
      weights = (features' * features + lambda * eye(model.rank)) \ (features' * targets);
      F = lrk_hist_transform(model, Y);
      [~, predicted] = max(F * weights, [], 2);
      times(run) = toc;
    end
    low_rank_time(k) = median(times);
    accuracy(k) = mean(predicted(:) == test_label(:));
    approximation(k) = norm(test_kernel - F * features', 'fro') / norm(test_kernel, 'fro');
    fprintf('  %4d   %12.1f%%   %12.2e   %5.0f ms   %6.1f%%\n', r, 100 * accuracy(k), ...
            approximation(k), 1000 * low_rank_time(k), 100 * low_rank_time(k) / exact_time);
  end
  fprintf('(kernel error: relative Frobenius error of F * features'' against the test-by-training kernel)\n');

  % The smallest rank within one point of the exact kernel's accuracy.
  close_enough = find(accuracy >= exact_accuracy - 0.01, 1);
  if ~isempty(close_enough)
    fprintf(['rank %d comes within one point of the exact kernel''s accuracy ' ...
             '(%.1f%% against %.1f%%) in %.1f%% of its time.\n'], ranks(close_enough), ...
            100 * accuracy(close_enough), 100 * exact_accuracy, ...
            100 * low_rank_time(close_enough) / exact_time);
  end

  plot_against_rank(png_file, ranks, accuracy, exact_accuracy, approximation, ...
                    low_rank_time, exact_time, close_enough);
end

% Five classes of normalised 64-bin histograms: each class has its own profile, a
% bump that moves from class to class over a common floor, and every bin of every
% sample is scaled by its own log-normal factor, so that the classes overlap.
function [X, train_label, Y, test_label, classes] = two_sets(n, m)
  rand('seed', 3);
  randn('seed', 3);
  bins = 64;
  classes = 5;
  t = linspace(0, 1, bins)';
  centres = linspace(0.25, 0.75, classes);
  profiles = zeros(bins, classes);
  for c = 1:classes
    profiles(:, c) = 0.3 + exp(-((t - centres(c)) / 0.12).^2) + ...
                     0.5 * exp(-((t - 1 + centres(c)) / 0.2).^2);
  end
  label = [repmat(1:classes, 1, n / classes), repmat(1:classes, 1, m / classes)];
  Z = profiles(:, label) .* exp(0.5 * randn(bins, n + m));
  Z = Z ./ repmat(sum(Z, 1), bins, 1);
  X = Z(:, 1:n);
  Y = Z(:, n+1:end);
  train_label = label(1:n);
  test_label = label(n+1:end);
end

% Three panels against the rank: test accuracy, kernel error and time, each with
% the exact kernel's value as a line where it has one. In Octave without a display
% the plot goes through gnuplot; with no graphics toolkit at all it is skipped.
function plot_against_rank(png_file, ranks, accuracy, exact_accuracy, approximation, ...
                           low_rank_time, exact_time, close_enough)
  device = '-dpng';
  previous_warnings = warning('off', 'all');   % gnuplot's and the print driver's notices
  restore_warnings = onCleanup(@() warning(previous_warnings));
  if exist('OCTAVE_VERSION', 'builtin')
    toolkits = available_graphics_toolkits();
    if isempty(toolkits)
      fprintf('no graphics toolkit: %s not written\n', png_file);
      return;
    end
    if ~any(strcmp(toolkits, 'qt')) || isempty(getenv('DISPLAY'))
      if ~any(strcmp(toolkits, 'gnuplot'))
        fprintf('no graphics toolkit that can draw without a display: %s not written\n', png_file);
        return;
      end
      previous_toolkit = graphics_toolkit();
      restore_toolkit = onCleanup(@() graphics_toolkit(previous_toolkit));
      graphics_toolkit('gnuplot');
      device = '-dpngcairo';
    end
  end

  figure_handle = figure('visible', 'off', 'position', [0 0 1200 420]);
  limits = [ranks(1) / 1.3, ranks(end) * 1.3];
  rank_labels = cellstr(num2str(ranks(:)));
  accuracy_title = 'test accuracy';
  time_title = 'train + test time';
  if ~isempty(close_enough)
    accuracy_title = sprintf('test accuracy: rank %d %.1f%%, exact %.1f%%', ranks(close_enough), ...
                             100 * accuracy(close_enough), 100 * exact_accuracy);
    time_title = sprintf('time: rank %d takes %.1f%% of the exact kernel''s', ranks(close_enough), ...
                         100 * low_rank_time(close_enough) / exact_time);
  end

  subplot(1, 3, 1);
  semilogx(ranks, 100 * accuracy, 'o-', 'linewidth', 1.5);
  hold on;
  semilogx(limits, 100 * exact_accuracy * [1 1], 'k--', 'linewidth', 1.5);
  hold off;
  set(gca, 'xtick', ranks, 'xticklabel', rank_labels);
  xlim(limits);
  xlabel('rank r');
  ylabel('test accuracy (%)');
  legend('low-rank features', 'exact kernel', 'location', 'southeast');
  title(accuracy_title);

  subplot(1, 3, 2);
  loglog(ranks, approximation, 'o-', 'linewidth', 1.5);
  set(gca, 'xtick', ranks, 'xticklabel', rank_labels);
  xlim(limits);
  xlabel('rank r');
  ylabel('relative error of F features'' (Frobenius)');
  title('kernel approximation error');

  subplot(1, 3, 3);
  loglog(ranks, 1000 * low_rank_time, 'o-', 'linewidth', 1.5);
  hold on;
  loglog(limits, 1000 * exact_time * [1 1], 'k--', 'linewidth', 1.5);
  hold off;
  set(gca, 'xtick', ranks, 'xticklabel', rank_labels);
  xlim(limits);
  xlabel('rank r');
  ylim([min(1000 * low_rank_time) / 10, 1000 * exact_time * 10]);   % room for the legend
  ylabel('train + test time (ms)');
  legend('low-rank features', 'exact kernel', 'location', 'southeast');
  title(time_title);

  print(figure_handle, device, png_file);
  close(figure_handle);
  fprintf('wrote %s: accuracy, kernel error and time against the rank\n', png_file);
end
