% WORKFLOW_FEATURE_MAP  hist_feature_map on the man pages' training pages (the scaled
% sparse samples bench/workflow_features.m saved), orders 1 and 2: medians of ROUNDS
% runs; bench/workflow_feature_map.py times scikit-learn's AdditiveChi2Sampler on the
% same matrix. Run from build/toolbox with FOLDER set.
if ~exist('folder', 'var')
  folder = fullfile('build', 'workflow-data');
end
if ~exist('rounds', 'var')
  rounds = 5;
end
f = load(fullfile(folder, 'features_manpages.mat'), 'Xtrain');
X = f.Xtrain;
for order = [1 2]
  t = zeros(rounds, 1);
  for r = 1:rounds
    tic; F = hist_feature_map(X, order); t(r) = toc;
  end
  fprintf('hist_feature_map(X, %d), %d x %d sparse, %d stored: %.1f ms\n', order, size(X, 1), size(X, 2), ...
          nnz(X), 1000 * median(t));
end
