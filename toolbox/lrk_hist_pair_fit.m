function model = lrk_hist_pair_fit(X, gamma, eta, r, s)
%LRK_HIST_PAIR_FIT  Low-rank two-block chi-square features of training samples.
%   MODEL = LRK_HIST_PAIR_FIT(X, GAMMA, ETA, R, S) does for the two-block
%   kernel of LRK_HIST_PAIR(X, GAMMA, ETA, R, S) what LRK_HIST_FIT does for
%   the chi-square kernel of LRK_HIST: the struct it returns has kernel
%   'chi2pair', the split S (its first element truncated toward zero, as
%   LRK_HIST_PAIR takes it), and gamma, rank, ratio, pivots, samples, block
%   and features as LRK_HIST_FIT describes them. features is n-by-rank in
%   SAMPLE order (row i belongs to X(:, i)), unlike G, whose rows are in
%   pivot order. LRK_HIST_TRANSFORM(MODEL, Y) gives the features of new
%   samples.
%
%   ETA is an absolute residual: the residual sum starts at n, so stopping
%   at 1% of the trace needs ETA = 0.01 * n. ETA must be 0 or more.
%
%   Example:
%       colour = rand(16, 800); texture = rand(24, 800);
%       X = [colour ./ sum(colour, 1); texture ./ sum(texture, 1)];
%       model = lrk_hist_pair_fit(X(:, 1:600), 2, 0.01 * 600, 100, 16);
%       F = lrk_hist_transform(model, X(:, 601:800));   % 200-by-rank
%
%   See also LRK_HIST_FIT, LRK_HIST_TRANSFORM, LRK_HIST_PAIR.

  if nargin < 5
    error('mextoolbox:lrk_hist_pair_fit:nargin', ...
          'lrk_hist_pair_fit: 5 inputs are needed (X, GAMMA, ETA, R, S); %d given.', nargin);
  end
  model = lrk_model('lrk_hist_pair_fit', 'chi2pair', X, gamma, eta, [], @() lrk_hist_pair(X, gamma, eta, r, s));
  model.split = fix(s(1));
end

%!test
%! % The features are G's rows in sample order, and transform gives them back.
%! X = rand(7, 30);
%! [G, P, k] = lrk_hist_pair(X, 1.2, 0, 9, 3.5);
%! model = lrk_hist_pair_fit(X, 1.2, 0, 9, 3.5);
%! assert(model.split, 3);
%! assert(model.features(P, :), G(:, 1:k));
%! F = lrk_hist_transform(model, X);
%! assert(F(P(k+1:end), :), model.features(P(k+1:end), :));
