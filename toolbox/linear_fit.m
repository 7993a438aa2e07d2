function model = linear_fit(F, y, varargin)
%LINEAR_FIT  Linear SVM or logistic regression on feature vectors, C by cross-validation.
%   MODEL = LINEAR_FIT(F, Y) trains a linear classifier on the samples in
%   the columns of F (d-by-n, real double, full or sparse, read where it is
%   stored) with labels Y: n numbers, logical values, characters (a char
%   vector of n, or a char matrix of n in_rows) or a cellstr. Two classes give
%   one problem; more give one problem per class, that class against the
%   rest. LINEAR_PREDICT(MODEL, F2) classifies new samples.
%
%   MODEL = LINEAR_FIT(F, Y, NAME, VALUE, ...) with
%       'Loss'            'hinge2' (or 'svm'): the L2-loss linear SVM, as
%                         scikit-learn's LinearSVC (default);
%                         'logistic': logistic regression
%       'C'               the cost of errors, above 0 (default 1); a list
%                         of values is tried by cross-validation
%       'KFold'           k >= 2: stratified k-fold cross-validation over
%                         the values of C, keeping the one of best mean
%                         accuracy (the smallest C of equal ones); default
%                         5 when C is a list, none for one C
%       'Bias'            B >= 0: the constant feature B is appended, so
%                         the model has an intercept (regularised as the
%                         other weights); 0 for none (default 1)
%       'Tolerance'       the stopping tolerance (default 1e-4): the SVM
%                         stops when a pass's largest minus smallest
%                         projected gradient is below it, logistic
%                         regression when a pass's largest |gradient| is at
%                         most it times the first pass's
%       'MaxIterations'   the most passes over the samples (default 1000)
%       'Seed'            a whole number from 0 to 2^53 (default 0): the
%                         seed of the coordinate orders and the folds
%       'ObservationsIn'  'columns' (default) or 'rows': F is n-by-d
%
%   The same call gives the same bits on every machine, host and flavour:
%   the solver's orders and folds come from the toolbox's own generator and
%   its sums have a fixed order (see LINEAR_TRAIN, the compiled solver).
%   If a problem stops at 'MaxIterations' before meeting the tolerance, a
%   warning mextoolbox:linear_fit:maxIterations says so (also for the fits
%   of the cross-validation).
%
%   MODEL is a struct: classes (the distinct labels, sorted, as Y gave
%   them), loss, C (the C used), weights (d-by-m), intercept (1-by-m),
%   observationsIn, iterations and converged per problem, cv (C, accuracy
%   per C, folds, seed; empty without cross-validation), and a check of
%   those numbers that LINEAR_PREDICT verifies.
%
%   Example:
%       F = [randn(2, 100) - 1, randn(2, 100) + 1];
%       y = [repmat({'left'}, 1, 100), repmat({'right'}, 1, 100)];
%       model = linear_fit(F, y, 'C', [0.01 0.1 1 10], 'KFold', 5);
%       model.cv.accuracy                      % mean accuracy of each C
%       labels = linear_predict(model, [-2 2; -2 2]);   % {'left'; 'right'}
%
%   Errors: mextoolbox:linear_fit:nargin, :size (Y's count is not F's
%   sample count), :value (a single class, NaN labels, NaN or infinite
%   features, a bad option), :class, :memory.
%
%   See also LINEAR_PREDICT, LINEAR_TRAIN, LRK_HIST_FIT.

  name = 'linear_fit';
  if nargin < 2
    error('mextoolbox:linear_fit:nargin', 'linear_fit: 2 inputs are needed (F, Y); %d given.', nargin);
  end
  options = struct('loss', 'hinge2', 'c', 1, 'kfold', [], 'bias', 1, 'tolerance', 1e-4, ...
                   'maxiterations', 1000, 'seed', 0, 'observationsin', 'columns');
  options = linear_options(name, options, varargin);
  loss = lower(options.loss);
  if any(strcmp(loss, {'hinge2', 'svm'}))
    loss = 'hinge2';
  elseif ~strcmp(loss, 'logistic')
    error('mextoolbox:linear_fit:value', 'linear_fit: Loss should be ''hinge2'' (or ''svm'') or ''logistic''.');
  end
  in_rows = linear_orientation(name, options.observationsin);
  C = options.c;
  if ~isa(C, 'double') || ~isreal(C) || isempty(C) || any(~(C(:) > 0 & C(:) < Inf))
    error('mextoolbox:linear_fit:value', 'linear_fit: C should be one or more values above 0.');
  end
  folds = options.kfold;
  if isempty(folds)
    folds = 5 * (numel(C) > 1);
  end
  if ~isnumeric(folds) || ~isscalar(folds) || ~(folds == 0 || (folds >= 2 && folds == fix(folds)))
    error('mextoolbox:linear_fit:value', 'linear_fit: KFold should be a whole number of 2 or more.');
  end
  if numel(C) > 1 && folds == 0
    error('mextoolbox:linear_fit:value', 'linear_fit: a list of C needs KFold of 2 or more to choose among them.');
  end
  scalars = [options.bias, options.tolerance, options.maxiterations, options.seed];
  if ~isnumeric(scalars) || numel(scalars) ~= 4
    error('mextoolbox:linear_fit:value', 'linear_fit: Bias, Tolerance, MaxIterations and Seed should be numbers.');
  end

  if ~isa(F, 'double') || ~isreal(F) || ndims(F) > 2
    error('mextoolbox:linear_fit:class', 'linear_fit: F should be a real double matrix, full or sparse.');
  end
  n = size(F, 2 - in_rows);
  [classes, numbers] = linear_labels(y, n);
  if numel(classes) < 2
    error('mextoolbox:linear_fit:value', 'linear_fit: Y holds a single class; a classifier needs two or more.');
  end

  settings = [strcmp(loss, 'logistic'), double(scalars(1:2)), double(scalars(3:4)), in_rows, folds];
  try
    [W, iterations, converged, accuracy, best] = linear_train(F, numbers, C(:)', settings);
  catch err
    rethrow(linear_error(err, 'linear_train', name));
  end

  d = size(F, 1 + in_rows);
  model = struct('kind', 'mextoolbox linear classifier', 'loss', loss, 'classes', [], ...
                 'C', C(best), 'weights', W(1:d, :), 'intercept', zeros(1, size(W, 2)), ...
                 'bias', options.bias, 'observationsIn', 'columns', ...
                 'iterations', iterations, 'converged', converged == 1, 'cv', [], 'check', 0);
  model.classes = classes;                    % a cellstr given to struct() would make an array
  if options.bias > 0
    model.intercept = options.bias * W(d + 1, :);
  end
  if in_rows
    model.observationsIn = 'rows';
  end
  if folds >= 2
    model.cv = struct('C', C(:)', 'accuracy', accuracy(1, :), 'folds', folds, 'seed', options.seed);
    if any(accuracy(2, :) > 0)
      warning('mextoolbox:linear_fit:maxIterations', ...
              'linear_fit: %d of the cross-validation''s fits stopped at MaxIterations (%d) before meeting the tolerance.', ...
              sum(accuracy(2, :)), options.maxiterations);
    end
  end
  if ~all(converged)
    warning('mextoolbox:linear_fit:maxIterations', ...
            'linear_fit: %d of %d problems stopped at MaxIterations (%d) before meeting the tolerance %g.', ...
            sum(~converged), numel(converged), options.maxiterations, options.tolerance);
  end
  model.check = linear_checksum(model);
end

%!test
%! % Two separable clouds, classified perfectly, with labels of every kind.
%! F = [[0 0; 1 0; 0 1; 1 1] - 3; [0 0; 1 0; 0 1; 1 1] + 3]';
%! kinds = {[7 7 7 7 9 9 9 9], logical([0 0 0 0 1 1 1 1]), 'aaaabbbb', ...
%!          {'no', 'no', 'no', 'no', 'yes', 'yes', 'yes', 'yes'}};
%! for k = 1:numel(kinds)
%!   for loss = {'hinge2', 'logistic'}
%!     model = linear_fit(F, kinds{k}, 'Loss', loss{1});
%!     labels = linear_predict(model, F);
%!     assert(isequal(labels(:), kinds{k}(:)));
%!   end
%! end

%!warning <stopped at MaxIterations> linear_fit(randn(4, 40), mod(0:39, 2), 'MaxIterations', 1, 'Tolerance', 1e-12);
%!error <single class> linear_fit(rand(3, 4), [1 1 1 1])
%!error <3 labels for 4 samples> linear_fit(rand(3, 4), [1 2 1])
%!error <NaN or infinite> linear_fit([1 2; Inf 0], [1 2])
