function [labels, scores] = linear_predict(model, F, varargin)
%LINEAR_PREDICT  Classify samples with a model of LINEAR_FIT.
%   Given a MODEL of LINEAR_FIT, [LABELS, SCORES] = LINEAR_PREDICT(MODEL, F)
%   gives the label of each sample of F (real double, full or sparse) and
%   its scores, n-by-k: one column per class in the order of MODEL.classes, the class's weights
%   times the sample plus its intercept (for two classes, -s and s with s
%   the one problem's score). The label is the class of the largest score,
%   the first of equal ones. LABELS is a column of the kind LINEAR_FIT was
%   given: numbers, logical values, characters or a cellstr (also for labels
%   given as the rows of a char matrix).
%
%   F's samples are oriented as the model was fitted (MODEL.observationsIn)
%   unless 'ObservationsIn', 'columns' or 'rows' says otherwise. F is read
%   once, by one matrix product, so prediction runs at the speed of memory;
%   its bits follow the host's matrix product (BLAS), not LINEAR_TRAIN's
%   fixed order.
%
%   Example:
%       F = [randn(2, 100) - 1, randn(2, 100) + 1];
%       model = linear_fit(F, [ones(1, 100), 2 * ones(1, 100)]);
%       [labels, scores] = linear_predict(model, [-2 2; -2 2])   % 1; 2
%
%   Errors: mextoolbox:linear_predict:value (MODEL is not a model of
%   LINEAR_FIT, or was edited; a NaN or infinite feature), :size (F has
%   another number of features than the model), :class, :nargin.
%
%   See also LINEAR_FIT.

  name = 'linear_predict';
  if nargin < 2
    error('mextoolbox:linear_predict:nargin', 'linear_predict: 2 inputs are needed (MODEL, F); %d given.', nargin);
  end
  fields = {'kind', 'loss', 'classes', 'weights', 'intercept', 'bias', 'observationsIn', 'check'};
  if ~isstruct(model) || numel(model) ~= 1 || ~all(isfield(model, fields)) || ~ischar(model.kind) ...
     || ~strcmp(model.kind, 'mextoolbox linear classifier') || ~isa(model.weights, 'double') ...
     || ~isa(model.intercept, 'double') || size(model.intercept, 2) ~= size(model.weights, 2) ...
     || ~isequal(model.check, linear_checksum(model))
    error('mextoolbox:linear_predict:value', ...
          'linear_predict: MODEL should be a model that linear_fit returned, unchanged.');
  end
  options = linear_options(name, struct('observationsin', model.observationsIn), varargin);
  in_rows = linear_orientation(name, options.observationsin);
  if ~isa(F, 'double') || ~isreal(F) || ndims(F) > 2
    error('mextoolbox:linear_predict:class', 'linear_predict: F should be a real double matrix, full or sparse.');
  end
  d = size(model.weights, 1);
  if size(F, 1 + in_rows) ~= d
    error('mextoolbox:linear_predict:size', 'linear_predict: F has %d features; the model was fitted on %d.', ...
          size(F, 1 + in_rows), d);
  end
  if in_rows
    scores = full(F * model.weights);
  else
    scores = full(model.weights' * F)';
  end
  scores = bsxfun(@plus, scores, model.intercept);
  % A NaN or infinite feature never gives a finite score, nor a finite sum of scores.
  if ~isfinite(sum(scores(:)))
    error('mextoolbox:linear_predict:value', 'linear_predict: F has a NaN or infinite value, or its scores overflow.');
  end
  if size(scores, 2) == 1
    scores = [-scores, scores];
  end
  [~, index] = max(scores, [], 2);
  labels = model.classes(index);
  labels = labels(:);
end

%!test
%! % One pass of the weights over F: the same labels in both orientations and sparse.
%! F = [randn(3, 40) - 1, randn(3, 40) + 1, randn(3, 40) + [3; 0; 0]];
%! model = linear_fit(F, [ones(1, 40), 2 * ones(1, 40), 3 * ones(1, 40)]);
%! [labels, scores] = linear_predict(model, F);
%! assert(size(scores), [120 3]);
%! [~, best] = max(scores, [], 2);
%! assert(labels, best);
%! assert(linear_predict(model, F', 'ObservationsIn', 'rows'), labels);
%! assert(linear_predict(model, sparse(F)), labels);

%!shared model
%! model = linear_fit([0 1 5 6; 0 1 5 6], [1 1 2 2]);
%!error <3 features; the model was fitted on 2> linear_predict(model, rand(3, 5))
%!error <unchanged> linear_predict(setfield(model, 'intercept', model.intercept + 1), rand(2, 5))
%!error <unchanged> linear_predict(struct('weights', 1), rand(1, 5))
%!error <NaN or infinite> linear_predict(model, [1 NaN; 0 0])
