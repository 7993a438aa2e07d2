function varargout = lrk_hist_transform(varargin)
%LRK_HIST_TRANSFORM  Low-rank chi-square features of new samples.
%   F = LRK_HIST_TRANSFORM(MODEL, Y) gives the features of the new samples
%   Y for a model of LRK_HIST_FIT or LRK_HIST_PAIR_FIT: an m-by-MODEL.rank
%   matrix whose row i belongs to sample i of Y, in the same columns as the
%   training features F of the fit, so that
%
%       LRK_HIST_TRANSFORM(MODEL, Y) * F' ~ HIST_KERNEL(Y, MODEL.gamma, X)
%
%   for the training samples X (the two-block kernel for a 'chi2pair'
%   model). Y holds its samples as the model's training samples were held:
%   d-by-m, one per column, for MODEL.observationsIn 'columns', m-by-d for
%   'rows'. F has the bits of LRK_HIST_EXTEND (or LRK_HIST_PAIR_EXTEND) with
%   the training set's factor, in its first MODEL.rank columns, and a
%   training sample that was never a pivot gets its row of the fit's
%   features bit for bit.
%
%   Checks, with the identifier mextoolbox:lrk_hist_transform:REASON:
%   every field of MODEL must be there with the class and shape the fit
%   gave it, and the fields must agree with each other (rank, pivots,
%   samples, block, split); a MODEL that does not is refused with the field
%   and what was expected ('value'). Y must be a real double matrix (full
%   or sparse, 'class') with the model's number of features ('size') and
%   values that are finite and 0 or more ('value', naming the first bad
%   sample and feature).
%
%   Example (the workflow: fit, transform, any linear classifier):
%       X = rand(32, 1000); X = X ./ sum(X, 1);
%       [model, F] = lrk_hist_fit(X, 'Rank', 100);
%       T = lrk_hist_transform(model, X(:, 1:5));
%       max(max(abs(T - F(1:5, :))))   % rounding only
%
%   See also LRK_HIST_FIT, LRK_HIST_PAIR_FIT, LRK_HIST_EXTEND.

  name = 'lrk_hist_transform';
  if nargin ~= 2
    error('mextoolbox:lrk_hist_transform:nargin', ...
          'lrk_hist_transform: 2 inputs are needed (MODEL, Y); %d given.', nargin);
  end
  if nargout > 1
    error('mextoolbox:lrk_hist_transform:nargout', 'lrk_hist_transform returns one output.');
  end
  model = varargin{1};
  Y = varargin{2};
  check_model(name, model);
  orientation = 'columns';   % a model saved before the field existed
  if isfield(model, 'observationsIn')
    orientation = model.observationsIn;
  end
  Y = lrk_samples(name, Y, 'Y', orientation, size(model.samples, 1));
  order = 1:model.rank;
  try
    if strcmp(model.kernel, 'chi2')
      F = lrk_hist_extend(Y, model.samples, model.gamma, model.block, order);
    else
      F = lrk_hist_pair_extend(Y, model.samples, model.gamma, model.block, order, model.split);
    end
  catch err
    if ~isempty(strfind(err.identifier, '_extend:value'))
      error('mextoolbox:lrk_hist_transform:value', ...
            ['lrk_hist_transform: MODEL.block is not the factor of MODEL.samples with MODEL.gamma%s: its first ' ...
             'column differs from their kernel. Was a field of the model changed?'], ...
            ternary(strcmp(model.kernel, 'chi2pair'), ' and MODEL.split', ''));
    end
    rethrow(err);
  end
  varargout{1} = F;
end

%!test
%! % Transform has the bits of the extension with the whole factor.
%! X = rand(6, 50); Y = rand(6, 9);
%! [G, P, k] = lrk_hist(X, 1, 0, 8);
%! model = lrk_hist_fit(X, 1, 0, 8);
%! F = lrk_hist_transform(model, Y);
%! E = lrk_hist_extend(Y, X, 1, G, P);
%! assert(typecast(F(:), 'uint64'), typecast(reshape(E(:, 1:k), [], 1), 'uint64'));
%! assert(lrk_hist_transform(setfield(model, 'observationsIn', 'rows'), Y'), F);

%!error <MODEL should be the struct> lrk_hist_transform(struct('kernel', 'rbf'), rand(3))
%!error <MODEL.rank is 20, but MODEL.samples has 3 columns> lrk_hist_transform(setfield(lrk_hist_fit(rand(4, 9), 1, 0, 3), 'rank', 20), rand(4, 2))
%!error <MODEL.kernel should be 'chi2' or 'chi2pair'> lrk_hist_transform(setfield(lrk_hist_fit(rand(4, 9), 1, 0, 3), 'kernel', ['chi2'; 'chi2']), rand(4, 2))
%!error <Y has 5 rows, but the model's samples have 4 features> lrk_hist_transform(lrk_hist_fit(rand(4, 9), 1, 0, 3), rand(5, 2))
%!error <Y\(2, 1\) is -1 \(sample 1, feature 2\)> lrk_hist_transform(lrk_hist_fit(rand(4, 9), 1, 0, 3), [1; -1; 1; 1])
