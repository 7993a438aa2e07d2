% WORKFLOW_FEATURES  The features of the workflow measurements, for
% bench/workflow_accuracy.py: on each data set of bench/make_workflow_data.py, a
% fixed split (every fourth sample is a test sample), gamma = hist_gamma of the
% training samples, and
%   - the exact kernels hist_kernel(Xtrain, g) and hist_kernel(Ytest, g, Xtrain);
%   - low-rank features [model, F] = lrk_hist_fit(...) and lrk_hist_transform at
%     ranks 8, 32, 128 and 256, greedy pivots and random pivots with seeds 1, 2, 3;
%   - the feature map hist_feature_map (order 2, period 0.5).
% Man pages are scaled to sum 1 per page first; digits and patches are used as they
% are. Run from build/toolbox (or with the modules on the path):
%   octave-cli --eval "folder = 'build/workflow-data'; run('bench/workflow_features.m')"
% writes FOLDER/features_NAME.mat.
if ~exist('folder', 'var')
  folder = fullfile('build', 'workflow-data');
end
if ~exist('sets', 'var')
  sets = {'digits', 'patches', 'manpages'};
end
ranks = [8 32 128 256];
seeds = [1 2 3];
random_pivots = ~exist('random_pivots', 'var') || random_pivots;
for s = 1:numel(sets)
  name = sets{s};
  data = load(fullfile(folder, [name '.mat']));
  X = data.X;
  labels = data.labels(:);
  if strcmp(name, 'manpages')
    X = X * spdiags(1 ./ full(sum(X, 1))', 0, size(X, 2), size(X, 2));
  end
  n = size(X, 2);
  test = mod(1:n, 4) == 0;
  Xtrain = X(:, ~test); Xtest = X(:, test);
  out = struct('name', name, 'train_labels', labels(~test), 'test_labels', labels(test));
  tic; g = hist_gamma(Xtrain); out.gamma = g; out.gamma_time = toc;
  tic; out.K = hist_kernel(Xtrain, g); out.Kt = hist_kernel(Xtest, g, Xtrain); out.kernel_time = toc;
  fprintf('%s: %d training, %d test samples, %d features, gamma %.4g\n', name, nnz(~test), nnz(test), size(X, 1), g);
  for r = ranks
    tic; [model, F] = lrk_hist_fit(Xtrain, 'Gamma', g, 'Rank', r); fit_time = toc;
    tic; T = lrk_hist_transform(model, Xtest); transform_time = toc;
    out.(sprintf('greedy_%d', r)) = struct('F', F, 'T', T, 'fit', fit_time, 'transform', transform_time, ...
                                          'pivot_words', full(sum(model.samples > 0, 1)));
    if random_pivots
      for seed = seeds
        tic; [model, F] = lrk_hist_fit(Xtrain, 'Gamma', g, 'Rank', r, 'Pivots', 'random', 'Seed', seed); fit_time = toc;
        tic; T = lrk_hist_transform(model, Xtest); transform_time = toc;
        out.(sprintf('random_%d_%d', r, seed)) = struct('F', F, 'T', T, 'fit', fit_time, 'transform', transform_time, ...
                                                       'pivot_words', full(sum(model.samples > 0, 1)));
      end
    end
  end
  tic; out.map_F = hist_feature_map(Xtrain); out.map_T = hist_feature_map(Xtest); out.map_time = toc;
  if issparse(X)
    out.Xtrain = Xtrain; out.Xtest = Xtest;   % the same scaled samples for the peers
  end
  save('-v7', fullfile(folder, ['features_' name '.mat']), '-struct', 'out');
end
