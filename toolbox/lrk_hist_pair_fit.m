function varargout = lrk_hist_pair_fit(varargin)
%LRK_HIST_PAIR_FIT  Low-rank two-block chi-square features of training samples.
%
%   [MODEL, F] = LRK_HIST_PAIR_FIT(X, 'Split', S, 'Name', value, ...) does
%   for the two-block kernel of LRK_HIST_PAIR(X, GAMMA, ETA, R, S) (the mean
%   of the chi-square kernels of features 1..S and S+1..d) what
%   LRK_HIST_FIT does for one kernel, with the same options ('Gamma',
%   default HIST_GAMMA(X) over all features; 'Rank', default min(256, n);
%   'Tolerance', a share of the trace; 'ObservationsIn'; 'Pivots'; 'Seed';
%   'Verbose') and the same checks. 'Split' is needed: a whole number from
%   0 to d.
%
%   [MODEL, F] = LRK_HIST_PAIR_FIT(X, GAMMA, ETA, R, S), the positional
%   form, is LRK_HIST_PAIR(X, GAMMA, ETA, R, S): ETA is an absolute residual
%   sum (the trace is n), S is truncated toward zero.
%
%   MODEL has kernel 'chi2pair', the split S, and the fields LRK_HIST_FIT
%   describes; F is n-by-rank in SAMPLE order (row i belongs to sample i),
%   unlike G, whose rows are in pivot order. LRK_HIST_TRANSFORM(MODEL, Y)
%   gives the features of new samples.
%
%   Example:
%       colour = rand(16, 800); texture = rand(24, 800);
%       X = [colour ./ sum(colour, 1); texture ./ sum(texture, 1)];
%       model = lrk_hist_pair_fit(X(:, 1:600), 'Split', 16, 'Rank', 100);
%       F = lrk_hist_transform(model, X(:, 601:800));   % 200-by-rank
%
%   See also LRK_HIST_FIT, LRK_HIST_TRANSFORM, LRK_HIST_PAIR.

  if nargin < 1
    error('mextoolbox:lrk_hist_pair_fit:nargin', 'lrk_hist_pair_fit: X is needed; no input given.');
  end
  if nargout > 2
    error('mextoolbox:lrk_hist_pair_fit:nargout', 'lrk_hist_pair_fit returns at most two outputs: MODEL and F.');
  end
  opts = lrk_fit_options('lrk_hist_pair_fit', varargin(2:end), {'gamma', 'eta', 'r', 's'});
  if opts.positional
    opts.split = opts.s;
  end
  [model, F] = lrk_model('lrk_hist_pair_fit', 'chi2pair', varargin{1}, opts, nargout > 1);
  varargout{1} = model;
  if nargout > 1
    varargout{2} = F;
  end
end

%!test
%! % F holds G's rows in sample order, and transform gives them back.
%! X = rand(7, 30);
%! [G, P, k] = lrk_hist_pair(X, 1.2, 0, 9, 3.5);
%! [model, F] = lrk_hist_pair_fit(X, 1.2, 0, 9, 3.5);
%! assert(model.split, 3);
%! assert(F(P, :), G(:, 1:k));
%! T = lrk_hist_transform(model, X);
%! assert(T(P(k+1:end), :), F(P(k+1:end), :));

%!test
%! % The name-value form: the same bits.
%! X = rand(7, 30);
%! [G, P, k] = lrk_hist_pair(X, 1.2, 0.3, 9, 3);
%! [model, F] = lrk_hist_pair_fit(X', 'Split', 3, 'Gamma', 1.2, 'Rank', 9, 'Tolerance', 0.01, 'ObservationsIn', 'rows');
%! assert(F(P, :), G(:, 1:k));

%!error <the split is needed> lrk_hist_pair_fit(rand(4))
%!error <'Split' is 5, but the samples have 4 features> lrk_hist_pair_fit(rand(4), 'Split', 5)
%!error <X\(1, 1\) is -1> lrk_hist_pair_fit(-ones(4), 1, 0, 2, 2)
