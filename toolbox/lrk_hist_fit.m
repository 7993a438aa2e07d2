function varargout = lrk_hist_fit(varargin)
%LRK_HIST_FIT  Low-rank chi-square features of training samples, and what new ones need.
%
%   [MODEL, F] = LRK_HIST_FIT(X) factorises the chi-square kernel of the
%   columns (samples) of the d-by-n matrix X with LRK_HIST, GAMMA =
%   HIST_GAMMA(X) and rank min(256, n), and returns a lean MODEL, all that
%   LRK_HIST_TRANSFORM needs for new samples, and F, the n-by-rank features
%   of the training samples in SAMPLE order: row i belongs to sample i, and
%   F * F' approximates HIST_KERNEL(X, GAMMA).
%
%   [MODEL, F] = LRK_HIST_FIT(X, 'Name', value, ...) sets options:
%       'Gamma'           the kernel parameter, positive and finite
%                         (default HIST_GAMMA(X))
%       'Rank'            the most columns, at most n (default min(256, n))
%       'Tolerance'       stop once the residual trace is this share of the
%                         kernel's trace, from 0 up to 1 (default 0: run to
%                         'Rank')
%       'ObservationsIn'  'columns' (default): X is d-by-n, one sample per
%                         column, as for the compiled modules; 'rows': X is
%                         n-by-d, as scikit-learn and the Statistics Toolbox
%                         take it. LRK_HIST_TRANSFORM follows the model's
%                         setting; F is n-by-rank either way.
%       'Pivots'          'greedy' (default): the largest residual first, as
%                         LRK_HIST; 'random': randomly pivoted Cholesky, the
%                         next pivot drawn with probability proportional to
%                         the residual diagonal (LRK_HIST's 'random' form);
%                         on bag-of-words text at ranks 8 to 32 it gave
%                         3 to 6 points more accuracy than greedy pivots,
%                         which pick outliers (short pages) there
%       'Seed'            the seed of the 'random' pivots, a whole number
%                         from 0 to 2^53 - 1 (default 0): the same seed
%                         gives the same bits on every machine and host
%       'Verbose'         true: print each step and the time so far
%
%   [MODEL, F] = LRK_HIST_FIT(X, GAMMA, ETA, R), the positional form, is
%   LRK_HIST(X, GAMMA, ETA, R): ETA is an absolute residual sum (the trace
%   is n, so 1% of it is ETA = 0.01 * n) and R above n is capped at n. It
%   may be followed by 'ObservationsIn', 'Pivots', 'Seed' and 'Verbose'.
%
%   MODEL is a struct with
%       kernel          'chi2'
%       gamma           the kernel parameter
%       split           [] (LRK_HIST_PAIR_FIT sets it)
%       rank            K, the number of columns computed
%       ratio           the final residual sum over the initial one
%       pivots          1-by-K, the pivots' sample numbers
%       samples         d-by-K, the pivots' samples (sparse when X is
%                       sparse or they are mostly zeros)
%       block           K-by-K, the pivots' block of the factor (lower
%                       triangular)
%       observationsIn  'columns' or 'rows'
%       pivoting        'greedy' or 'random'
%       seed            the seed of 'random' pivots, [] for 'greedy'
%   It keeps no training features: K*d + K^2 numbers. F's rows are LRK_HIST's
%   G(:, 1:K) bit for bit, reordered: F(P(i), :) = G(i, 1:K).
%
%   Checks: X must be a real double matrix whose values are finite and 0 or
%   more (a sparse X's stored values are checked); the first bad value is
%   named with its sample and feature (mextoolbox:lrk_hist_fit:value), as
%   is a GAMMA that is not positive and finite. A factorisation that stops
%   short of the rank because the residual sum is no longer positive leaves
%   the warning mextoolbox:lrk_hist_fit:residual. Other errors of the
%   factorisation have LRK_HIST's identifiers.
%
%   Example (the workflow: fit, transform, any linear classifier):
%       X = rand(32, 900); X = X ./ sum(X, 1);       % 900 histograms
%       labels = 1 + mod(0:899, 3)'; targets = double(labels == 1:3);
%       [model, F] = lrk_hist_fit(X, 'Rank', 100);
%       W = (F' * F + 0.1 * eye(model.rank)) \ (F' * targets);
%       Y = rand(32, 10); Y = Y ./ sum(Y, 1);
%       [~, predicted] = max(lrk_hist_transform(model, Y) * W, [], 2);
%
%   See also LRK_HIST_TRANSFORM, LRK_HIST_PAIR_FIT, HIST_GAMMA, LRK_HIST,
%   HIST_FEATURE_MAP.

  if nargin < 1
    error('mextoolbox:lrk_hist_fit:nargin', 'lrk_hist_fit: X is needed; no input given.');
  end
  if nargout > 2
    error('mextoolbox:lrk_hist_fit:nargout', 'lrk_hist_fit returns at most two outputs: MODEL and F.');
  end
  opts = lrk_fit_options('lrk_hist_fit', varargin(2:end), {'gamma', 'eta', 'r'});
  [model, F] = lrk_model('lrk_hist_fit', 'chi2', varargin{1}, opts, nargout > 1);
  varargout{1} = model;
  if nargout > 1
    varargout{2} = F;
  end
end

%!test
%! % F holds G's rows in sample order; the model keeps the pivots only.
%! X = rand(5, 30);
%! [G, P, k, ratio] = lrk_hist(X, 0.8, 0.1, 12);
%! [model, F] = lrk_hist_fit(X, 0.8, 0.1, 12);
%! assert(model.rank, k);
%! assert(model.ratio, ratio);
%! assert(model.samples, X(:, P(1:k)));
%! assert(F(P, :), G(:, 1:k));
%! assert(model.block, G(1:k, 1:k));
%! assert(~isfield(model, 'features'));

%!test
%! % The defaults: gamma from hist_gamma, rank min(256, n); samples as rows give the same bits.
%! X = rand(6, 40);
%! [model, F] = lrk_hist_fit(X);
%! [G, P, k] = lrk_hist(X, hist_gamma(X), 0, 40);
%! assert(model.gamma, hist_gamma(X));
%! assert(F(P, :), G(:, 1:k));
%! [rows_model, rows_F] = lrk_hist_fit(X', 'ObservationsIn', 'rows');
%! assert(rows_F, F);
%! assert(rows_model.samples, model.samples);
%! assert(rows_model.observationsIn, 'rows');

%!test
%! % 'Tolerance' is a share of the trace: ETA = Tolerance * n.
%! X = rand(6, 50);
%! model = lrk_hist_fit(X, 'Gamma', 2, 'Tolerance', 0.05, 'Rank', 50);
%! [~, ~, k, ratio] = lrk_hist(X, 2, 0.05 * 50, 50);
%! assert([model.rank, model.ratio], [k, ratio]);
%! assert(model.ratio <= 0.05);

%!test
%! % 'Pivots', 'random' with a 'Seed': lrk_hist's random factor, reproducible.
%! X = rand(6, 40);
%! [G, P, k] = lrk_hist(X, 1.5, 0, 12, 'random', 9);
%! [model, F] = lrk_hist_fit(X, 'Gamma', 1.5, 'Rank', 12, 'Pivots', 'random', 'Seed', 9);
%! assert(F(P, :), G(:, 1:k));
%! assert(model.pivots, P(1:k));
%! [~, F0] = lrk_hist_fit(X, 'Gamma', 1.5, 'Rank', 12, 'Pivots', 'random');
%! [G0, P0] = lrk_hist(X, 1.5, 0, 12, 'random', 0);
%! assert(F0(P0, :), G0(:, 1:12));

%!test
%! % 'Verbose' prints the steps; without it the fit prints nothing.
%! X = rand(4, 10);
%! said = evalc('lrk_hist_fit(X, ''Rank'', 3, ''Verbose'', true);');
%! assert(~isempty(strfind(said, 'factorised: rank 3')));
%! assert(isempty(evalc('lrk_hist_fit(X, ''Rank'', 3);')));

%!error <lrk_hist_fit: X\(2, 3\) is -1 \(sample 3, feature 2\): histogram values should be finite and 0 or more\.> lrk_hist_fit([ones(2, 2), [1; -1]])
%!error <lrk_hist_fit: X\(3, 2\) is NaN \(sample 3, feature 2\)> lrk_hist_fit([1 1; 1 1; 1 NaN], 'ObservationsIn', 'rows')
%!error <lrk_hist_fit: X\(1, 2\) is Inf> lrk_hist_fit(sparse([1 Inf; 0 1]), 1, 0, 2)
%!error <GAMMA should be a positive finite double> lrk_hist_fit(rand(3), -1, 0, 2)
%!error <'Gamma' should be a positive finite double> lrk_hist_fit(rand(3), 'Gamma', Inf)
%!error <'Rank' is 5, but X has 3 samples> lrk_hist_fit(rand(3), 'Rank', 5)
%!error <ETA should be a residual sum of 0 or more> lrk_hist_fit(rand(3), 1, -1, 2)
%!error <give X alone or X, GAMMA, ETA, R> lrk_hist_fit(rand(3), 1, 0)
%!error <returns at most two outputs> [a, b, c] = lrk_hist_fit(rand(3))

%!warning <stopped at rank 1 of 3> lrk_hist_fit(ones(2, 3), 1, 0, 3);

%!demo
%! % Fit with the defaults, transform, then a linear classifier: three classes of
%! % histograms whose bumps sit in different bins, ridge regression on the features.
%! bins = 32; t = (1:bins)';
%! profile = @(c) 0.3 + exp(-((t - 10 - 3 * c) / 5) .^ 2);
%! make = @(c, count) bsxfun(@times, profile(c), exp(0.8 * randn(bins, count)));
%! X = [make(1, 300), make(2, 300), make(3, 300)];  X = X ./ sum(X, 1);
%! Y = [make(1, 100), make(2, 100), make(3, 100)];  Y = Y ./ sum(Y, 1);
%! labels = kron(1:3, ones(1, 300))';  truth = kron(1:3, ones(1, 100))';
%! [model, F] = lrk_hist_fit(X, 'Rank', 100, 'Tolerance', 0.01);
%! targets = double(bsxfun(@eq, labels, 1:3));
%! W = (F' * F + 0.1 * eye(model.rank)) \ (F' * targets);
%! [~, predicted] = max(lrk_hist_transform(model, Y) * W, [], 2);
%! fprintf('rank %d (residual ratio %.4f): test accuracy %.1f%%\n', model.rank, model.ratio, ...
%!         100 * mean(predicted == truth));
