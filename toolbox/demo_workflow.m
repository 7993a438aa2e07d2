function demo_workflow()
% DEMO_WORKFLOW  Three ways to a chi-square classifier, on one set of documents.
%   Makes 1800 short bag-of-words histograms of four topics over 2000 words (sparse,
%   scaled to sum 1), trains on 1200 and tests on 600, each time with a linear
%   ridge regression, one-against-all:
%
%   - exact kernel: kernel ridge regression on HIST_KERNEL(X, GAMMA), GAMMA =
%     HIST_GAMMA(X), scored with HIST_KERNEL(Y, GAMMA, X);
%   - low-rank features: [MODEL, F] = LRK_HIST_FIT(X, 'Rank', R) with its
%     defaults (GAMMA from HIST_GAMMA, greedy pivots), LRK_HIST_TRANSFORM for
%     the test set;
%   - feature map: HIST_FEATURE_MAP of both sets, the additive chi-square
%     kernel's explicit features (sparse, as the documents are).
%
%   It prints each way's test accuracy and time, and shows the checks: a
%   negative value, samples given as rows, an edited model. The random
%   generator is left as it was.
%
%   See also LRK_HIST_FIT, LRK_HIST_TRANSFORM, HIST_FEATURE_MAP, HIST_KERNEL.

  saved_rng = rng();
  restore_rng = onCleanup(@() rng(saved_rng));   % the caller's random state, back on return
  rand('seed', 11);
  [X, train_label, Y, test_label, classes] = documents(1200, 600);
  targets = double(bsxfun(@eq, train_label(:), 1:classes));
  lambda = 0.01;
  fprintf('%d topics; %d training and %d test documents over %d words, %.1f%% stored\n', ...
          classes, size(X, 2), size(Y, 2), size(X, 1), 100 * nnz(X) / numel(X));

  % Exact kernel: an n-by-n kernel and solve.
  tic;
  gamma = hist_gamma(X);
  K = hist_kernel(X, gamma);
  alpha = (K + lambda * eye(size(K))) \ targets;
  [~, predicted] = max(hist_kernel(Y, gamma, X) * alpha, [], 2);
  report('exact kernel (hist_kernel)', predicted, test_label, toc);

  % Low-rank features: the one-line fit with its defaults, then any linear method.
  for r = [32 128]
    tic;
    [model, F] = lrk_hist_fit(X, 'Rank', r);
    W = (F' * F + lambda * eye(model.rank)) \ (F' * targets);
    [~, predicted] = max(lrk_hist_transform(model, Y) * W, [], 2);
    report(sprintf('low-rank features, rank %d', r), predicted, test_label, toc);
  end

  % Feature map: samples stay columns; with more features than samples, the ridge
  % regression is solved in its n-by-n form.
  tic;
  Fx = hist_feature_map(X);
  Fy = hist_feature_map(Y);
  A = full(Fx' * Fx);
  [~, predicted] = max(full(Fy' * Fx) * ((A + lambda * eye(size(A))) \ targets), [], 2);
  report(sprintf('feature map (%d sparse features)', size(Fx, 1)), predicted, test_label, toc);

  % The checks: each call below is refused with a message that says why.
  fprintf('\nwhat the workflow refuses:\n');
  bad = X; bad(7, 12) = -1;
  attempt(@() lrk_hist_fit(bad));
  attempt(@() lrk_hist_fit(X, 'Rank', 5000));
  edited = model; edited.rank = 20;
  attempt(@() lrk_hist_transform(edited, Y));
  rows_model = lrk_hist_fit(X', 'ObservationsIn', 'rows', 'Rank', 32);
  fprintf('  samples as rows: ''ObservationsIn'', ''rows'' (transform follows the model: %d-by-%d)\n', ...
          size(lrk_hist_transform(rows_model, Y'), 1), size(lrk_hist_transform(rows_model, Y'), 2));
end

function report(what, predicted, truth, seconds)
  fprintf('  %-42s test accuracy %5.1f%%  %6.0f ms\n', what, 100 * mean(predicted(:) == truth(:)), 1000 * seconds);
end

function attempt(call)
  try
    call();
    fprintf('  (accepted)\n');
  catch err
    fprintf('  %s\n    %s\n', err.identifier, err.message);
  end
end

% Documents of `classes` topics: 60 words each, drawn from a Zipf-like background
% (88%) and the topic's own 100 words (12%), as word counts, scaled to sum 1.
function [X, train_label, Y, test_label, classes] = documents(n, m)
  words = 2000;
  classes = 4;
  length = 60;
  background = 1 ./ (1:words)' .^ 1.1;
  background = background / sum(background);
  topics = zeros(words, classes);
  for c = 1:classes
    chosen = randperm(words);
    topics(chosen(1:100), c) = 1 / 100;
  end
  label = repmat(1:classes, 1, (n + m) / classes);
  drawn = zeros(length, n + m);
  for j = 1:n + m
    edges = cumsum(0.88 * background + 0.12 * topics(:, label(j)));
    drawn(:, j) = draw_words(edges, rand(length, 1));
  end
  counts = sparse(drawn(:), kron((1:n + m)', ones(length, 1)), 1, words, n + m);
  Z = counts * spdiags(1 ./ full(sum(counts, 1))', 0, n + m, n + m);
  X = Z(:, 1:n);
  Y = Z(:, n + 1:end);
  train_label = label(1:n);
  test_label = label(n + 1:end);
end

% The words of the uniform draws u by the rising cumulative sums `edges`: word b takes
% the draws in (edges(b-1), edges(b)]. Both are sorted together; a draw's rank less the
% draws before it counts the edges below it.
function words = draw_words(edges, u)
  u = sort(u);
  [~, order] = sort([edges(:); u]);
  rank = zeros(size(order));
  rank(order) = 1:numel(order);
  words = min(rank(numel(edges) + 1:end) - (1:numel(u))' + 1, numel(edges));
end
