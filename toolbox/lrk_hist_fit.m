function model = lrk_hist_fit(X, gamma, eta, r)
%LRK_HIST_FIT  Low-rank chi-square features of training samples, and what new ones need.
%   MODEL = LRK_HIST_FIT(X, GAMMA, ETA, R) factorises the chi-square kernel
%   of the columns of the d-by-n matrix X with [G, P, K, RATIO] =
%   LRK_HIST(X, GAMMA, ETA, R) and returns a struct with
%
%       kernel    'chi2'
%       gamma     GAMMA(1)
%       split     [] (LRK_HIST_PAIR_FIT sets it)
%       rank      K, the number of columns computed
%       ratio     RATIO, the final residual sum over the initial one
%       pivots    P(1:K), the pivots' sample numbers
%       samples   X(:, P(1:K)), the pivots' samples: all a new sample needs
%       block     G(1:K, 1:K), the pivots' block of G (lower triangular)
%       features  n-by-K training features in SAMPLE order: row i belongs
%                 to X(:, i). They are G's rows, bit for bit, reordered:
%                 features(P(i), :) = G(i, 1:K).
%
%   G itself comes back from LRK_HIST in PIVOT order (row i belongs to
%   X(:, P(i))), so a classifier trained on G needs its labels reordered
%   by P; MODEL.features needs no reordering. LRK_HIST_TRANSFORM(MODEL, Y)
%   gives the features of new samples, in the order of Y's columns, and
%   features * features' approximates HIST_KERNEL(X, GAMMA). The model
%   holds K*d + K^2 numbers besides the features, so it is small to save.
%
%   ETA is an absolute residual: the factorisation stops once the residual
%   sum, which starts at n (the trace of the kernel), is ETA or less. To
%   stop at 1% of the trace, give ETA = 0.01 * n; ETA = 0 runs to rank R.
%   ETA must be 0 or more. R caps the rank.
%
%   The workflow: fit, transform, then any linear classifier on the
%   features (ridge regression, a linear SVM, logistic regression):
%
%       gamma = hist_gamma(X);                      % 1 / mean distance
%       model = lrk_hist_fit(X, gamma, 0, 256);
%       W = (model.features' * model.features + 0.1 * eye(model.rank)) ...
%           \ (model.features' * targets);          % targets: n-by-classes
%       F = lrk_hist_transform(model, Y);           % m new samples
%       [~, predicted] = max(F * W, [], 2);
%
%   Errors of the factorisation have LRK_HIST's identifiers; a negative
%   ETA gives mextoolbox:lrk_hist_fit:value.
%
%   See also LRK_HIST_TRANSFORM, LRK_HIST_PAIR_FIT, HIST_GAMMA, LRK_HIST.

  if nargin < 4
    error('mextoolbox:lrk_hist_fit:nargin', 'lrk_hist_fit: 4 inputs are needed (X, GAMMA, ETA, R); %d given.', nargin);
  end
  model = lrk_model('lrk_hist_fit', 'chi2', X, gamma, eta, [], @() lrk_hist(X, gamma, eta, r));
end

%!test
%! % The features are G's rows in sample order; the model keeps the pivots only.
%! X = rand(5, 30);
%! [G, P, k, ratio] = lrk_hist(X, 0.8, 0.1, 12);
%! model = lrk_hist_fit(X, 0.8, 0.1, 12);
%! assert(model.rank, k);
%! assert(model.ratio, ratio);
%! assert(model.samples, X(:, P(1:k)));
%! assert(model.features(P, :), G(:, 1:k));
%! assert(model.block, G(1:k, 1:k));

%!error <ETA should be a residual sum of 0 or more> lrk_hist_fit(rand(3), 1, -1, 2)

%!demo
%! % Fit, transform, then a linear classifier: three classes of histograms whose
%! % bumps sit in different bins, ridge regression on the features.
%! bins = 32; t = (1:bins)';
%! profile = @(c) 0.3 + exp(-((t - 10 - 3 * c) / 5) .^ 2);
%! make = @(c, count) bsxfun(@times, profile(c), exp(0.8 * randn(bins, count)));
%! X = [make(1, 300), make(2, 300), make(3, 300)];  X = X ./ sum(X, 1);
%! Y = [make(1, 100), make(2, 100), make(3, 100)];  Y = Y ./ sum(Y, 1);
%! labels = kron(1:3, ones(1, 300))';  truth = kron(1:3, ones(1, 100))';
%! model = lrk_hist_fit(X, hist_gamma(X), 0.01 * size(X, 2), 100);
%! targets = double(bsxfun(@eq, labels, 1:3));
%! W = (model.features' * model.features + 0.1 * eye(model.rank)) \ (model.features' * targets);
%! [~, predicted] = max(lrk_hist_transform(model, Y) * W, [], 2);
%! fprintf('rank %d (residual ratio %.4f): test accuracy %.1f%%\n', model.rank, model.ratio, ...
%!         100 * mean(predicted == truth));
