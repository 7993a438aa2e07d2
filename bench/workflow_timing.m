% WORKFLOW_TIMING  The workflow's costs, side by side in one run (medians of ROUNDS
% rounds, the cases of a round taken in turn):
%   - lrk_hist_transform against the kernel entries it needs,
%     hist_kernel(Y, g, model.samples): on the man pages at rank 256 (test pages as Y)
%     and on dense histograms, m = 20000, k = 256, d = 128;
%   - the m-files' checks and model against the bare module: lrk_hist_fit against
%     lrk_hist at rank 256 on dense data;
%   - the model's size at rank 1000, and what the training features alone took;
%   - sparse input of 200 columns and 20000 stored values (and Y of 50 columns) at
%     d = 1e4 and d = 1e8, taken in turn, the extension of a rank-50 factor to the same
%     samples included.
% Run from build/toolbox:  octave-cli --eval "folder = '/path/to/data'; workflow_timing"
% (folder: where bench/make_workflow_data.py wrote manpages.mat).
if ~exist('folder', 'var')
  folder = fullfile('build', 'workflow-data');
end
if ~exist('rounds', 'var')
  rounds = 5;
end

function t = median_time(calls, rounds)
  % calls: a cell of function handles, timed in turn each round.
  t = zeros(rounds, numel(calls));
  for r = 1:rounds
    for c = 1:numel(calls)
      tic; calls{c}(); t(r, c) = toc;
    end
  end
  t = median(t, 1);
end

function X = histograms(d, n, seed)
  rand('seed', seed);
  X = rand(d, n) .^ 2;
  X = X ./ sum(X, 1);
end

data = load(fullfile(folder, 'manpages.mat'));
X = data.X * spdiags(1 ./ full(sum(data.X, 1))', 0, size(data.X, 2), size(data.X, 2));
test = mod(1:size(X, 2), 4) == 0;
Xtrain = X(:, ~test); Ytest = X(:, test);
g = hist_gamma(Xtrain);
model = lrk_hist_fit(Xtrain, 'Gamma', g, 'Rank', 256);
t = median_time({@() lrk_hist_transform(model, Ytest), @() hist_kernel(Ytest, g, model.samples)}, rounds);
fprintf('man pages, %d test pages, rank %d: transform %.1f ms, kernel entries %.1f ms, ratio %.2f\n', ...
        nnz(test), model.rank, 1000 * t(1), 1000 * t(2), t(1) / t(2));

Xd = histograms(128, 4000, 1); Yd = histograms(128, 20000, 2);
model = lrk_hist_fit(Xd, 'Gamma', 1, 'Rank', 256);
t = median_time({@() lrk_hist_transform(model, Yd), @() hist_kernel(Yd, 1, model.samples)}, rounds);
fprintf('dense, m = 20000, k = 256, d = 128: transform %.1f ms, kernel entries %.1f ms, ratio %.2f\n', ...
        1000 * t(1), 1000 * t(2), t(1) / t(2));

t = median_time({@() lrk_hist_fit(Xd, 1, 0, 256), @() lrk_hist(Xd, 1, 0, 256)}, rounds);
fprintf('fit against lrk_hist, dense 128 x 4000, rank 256: %.1f against %.1f ms (%.1f%% more)\n', ...
        1000 * t(1), 1000 * t(2), 100 * (t(1) / t(2) - 1));
Xg = histograms(128, 2000, 3);
t = median_time({@() hist_gamma(Xg)}, rounds);
fprintf('hist_gamma, dense 128 x 2000: %.1f ms\n', 1000 * t(1));

model = lrk_hist_fit(histograms(128, 5000, 4), 'Gamma', 1, 'Rank', 1000);
info = whos('model');
fprintf('model of rank %d, d = 128: %.2f MB; the training features of 200000 samples would add %.0f MB\n', ...
        model.rank, info.bytes / 1e6, 200000 * 1000 * 8 / 1e6);

% The same calls at d = 1e4 and d = 1e8, taken in turn: X of 200 columns and Y of 50,
% 100 stored values each.
ds = [1e4 1e8];
S = cell(1, 2); T = cell(1, 2); G = cell(1, 2); P = cell(1, 2);
for k = 1:2
  rand('seed', 5);
  S{k} = sparse(randi(ds(k), 20000, 1), kron((1:200)', ones(100, 1)), rand(20000, 1), ds(k), 200);
  T{k} = sparse(randi(ds(k), 5000, 1), kron((1:50)', ones(100, 1)), rand(5000, 1), ds(k), 50);
  [G{k}, P{k}] = lrk_hist(S{k}, 1, 0, 50);
end
names = {'hist_feature_map(X)', 'hist_kernel(X, 1)', 'hist_kernel(X, 1, Y)', 'hist_distance(X)', ...
         'hist_distance(X, Y)', 'hist_gamma(X)', 'lrk_hist(X, 1, 0, 50)', 'lrk_hist_extend(X, X, 1, G, P)'};
calls = {@(k) hist_feature_map(S{k}), @(k) hist_kernel(S{k}, 1), @(k) hist_kernel(S{k}, 1, T{k}), ...
         @(k) hist_distance(S{k}), @(k) hist_distance(S{k}, T{k}), @(k) hist_gamma(S{k}), ...
         @(k) lrk_hist(S{k}, 1, 0, 50), @(k) lrk_hist_extend(S{k}, S{k}, 1, G{k}, P{k})};
for c = 1:numel(calls)
  try
    t = median_time({@() calls{c}(1), @() calls{c}(2)}, max(rounds, 3));
    fprintf('sparse, 20000 stored values: %s %.1f ms at d = 1e4, %.1f ms at d = 1e8 (%.2fx)\n', ...
            names{c}, 1000 * t(1), 1000 * t(2), t(2) / t(1));
  catch err
    fprintf('sparse, 20000 stored values: %s refused: %s\n', names{c}, err.message);
  end
end
