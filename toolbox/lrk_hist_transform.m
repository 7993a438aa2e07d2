function F = lrk_hist_transform(model, Y)
%LRK_HIST_TRANSFORM  Low-rank chi-square features of new samples.
%   F = LRK_HIST_TRANSFORM(MODEL, Y) gives the features of the new samples
%   in the columns of the d-by-m matrix Y for a model of LRK_HIST_FIT or
%   LRK_HIST_PAIR_FIT: an m-by-MODEL.rank matrix whose row i belongs to
%   Y(:, i), in the same columns as MODEL.features, so that
%
%       F * MODEL.features' ~ HIST_KERNEL(Y, MODEL.gamma, X)
%
%   for the training samples X of the model (the two-block kernel for a
%   'chi2pair' model). F has the bits of LRK_HIST_EXTEND (or
%   LRK_HIST_PAIR_EXTEND) with the training set's factor, in its first
%   MODEL.rank columns, and a training sample that was never a pivot gets
%   its row of MODEL.features bit for bit. Only MODEL.samples and
%   MODEL.block are read.
%
%   Example (the workflow: fit, transform, any linear classifier):
%       X = rand(32, 1000); X = X ./ sum(X, 1);
%       model = lrk_hist_fit(X, hist_gamma(X), 0, 100);
%       F = lrk_hist_transform(model, X(:, 1:5));
%       max(max(abs(F - model.features(1:5, :))))   % rounding only
%
%   Errors: a MODEL that is not such a struct gives
%   mextoolbox:lrk_hist_transform:value; a bad Y, or a model whose numbers
%   do not fit together, the identifiers of the extension.
%
%   See also LRK_HIST_FIT, LRK_HIST_PAIR_FIT, LRK_HIST_EXTEND.

  if nargin < 2
    error('mextoolbox:lrk_hist_transform:nargin', ...
          'lrk_hist_transform: 2 inputs are needed (MODEL, Y); %d given.', nargin);
  end
  fields = {'kernel', 'gamma', 'split', 'rank', 'samples', 'block'};
  if ~isstruct(model) || numel(model) ~= 1 || ~all(isfield(model, fields)) || ~ischar(model.kernel) ...
     || ~any(strcmp(model.kernel, {'chi2', 'chi2pair'}))
    error('mextoolbox:lrk_hist_transform:value', ...
          'lrk_hist_transform: MODEL should be the struct that lrk_hist_fit or lrk_hist_pair_fit returns.');
  end
  order = 1:size(model.samples, 2);
  if strcmp(model.kernel, 'chi2')
    F = lrk_hist_extend(Y, model.samples, model.gamma, model.block, order);
  else
    F = lrk_hist_pair_extend(Y, model.samples, model.gamma, model.block, order, model.split);
  end
end

%!test
%! % Transform has the bits of the extension with the whole factor.
%! X = rand(6, 50); Y = rand(6, 9);
%! [G, P, k] = lrk_hist(X, 1, 0, 8);
%! model = lrk_hist_fit(X, 1, 0, 8);
%! F = lrk_hist_transform(model, Y);
%! E = lrk_hist_extend(Y, X, 1, G, P);
%! assert(typecast(F(:), 'uint64'), typecast(reshape(E(:, 1:k), [], 1), 'uint64'));

%!error <MODEL should be the struct> lrk_hist_transform(struct('kernel', 'rbf'), rand(3))
