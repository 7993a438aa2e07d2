function demo_linear()
% DEMO_LINEAR  From histograms to predicted labels without leaving the host.
%   Makes 2000 training and 1000 test histograms of four classes, then runs
%   the workflow: HIST_GAMMA, LRK_HIST_FIT (low-rank chi-square features),
%   LINEAR_FIT with C chosen by 5-fold cross-validation, LRK_HIST_TRANSFORM
%   for the test samples and LINEAR_PREDICT, and prints the accuracy.

  saved_rng = rng();
  restore_rng = onCleanup(@() rng(saved_rng));   % the caller's random state, back on return
  rng(5);
  bins = 48; t = (1:bins)';
  profile = @(c) 0.3 + exp(-((t - 8 - 8 * c) / 6) .^ 2);
  make = @(c, count) bsxfun(@times, profile(c), exp(0.9 * randn(bins, count)));
  X = zeros(bins, 0); Y = zeros(bins, 0);
  for c = 1:4
    X = [X, make(c, 500)];
    Y = [Y, make(c, 250)];
  end
  train_labels = kron(1:4, ones(1, 500));
  test_labels = kron(1:4, ones(1, 250));
  X = bsxfun(@rdivide, X, sum(X, 1));
  Y = bsxfun(@rdivide, Y, sum(Y, 1));

  started = tic();
  gamma = hist_gamma(X);
  [features, Ftrain] = lrk_hist_fit(X, gamma, 0, 128);   % Ftrain: one row per sample
  model = linear_fit(Ftrain, train_labels, 'ObservationsIn', 'rows', ...
                     'C', 10 .^ (-3:0), 'KFold', 5, 'Seed', 1);
  F = lrk_hist_transform(features, Y);             % rows: the test samples
  predicted = linear_predict(model, F);            % follows the model: rows
  elapsed = toc(started);

  fprintf('gamma %.4g, rank %d features\n', gamma, features.rank);
  fprintf('cross-validated C: ');
  fprintf('%g (%.1f%%)  ', [model.cv.C; 100 * model.cv.accuracy]);
  fprintf('\nchosen C = %g; test accuracy %.1f%% on %d samples; the whole job took %.2f s\n', ...
          model.C, 100 * mean(predicted(:)' == test_labels), numel(test_labels), elapsed);
  fprintf('(to keep large features: save -v6, or MATLAB''s -v7.3 past 2 GB; -v7 compresses and is slow)\n');
end
