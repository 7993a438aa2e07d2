function varargout = linear_train(varargin)
%LINEAR_TRAIN  Linear SVM or logistic regression by dual coordinate descent.
%   This is the solver under LINEAR_FIT, which most users call instead:
%   [W, ITERATIONS, CONVERGED, ACCURACY, BEST] = LINEAR_TRAIN(F, LABELS, C,
%   SETTINGS). F holds n
%   samples of d features, as columns (d-by-n) or rows (n-by-d), a real
%   double matrix, full or sparse, read where it is stored; LABELS holds n
%   class numbers 1..k (k >= 2), each at least once; SETTINGS is the row
%
%       [loss, bias, tolerance, maxIterations, seed, rows, folds]
%
%   loss 0 is the L2-loss (squared hinge) SVM, 1 logistic regression; bias
%   B > 0 appends the constant feature B (its weight is the last row of W),
%   0 none; rows 1 says the samples are F's rows; folds 0 fits with C (one
%   value), folds k >= 2 chooses among the values of C by stratified k-fold
%   cross-validation, then fits with the chosen one.
%
%   W is (d + (B > 0))-by-m, one column per one-against-rest problem: m = k
%   for k > 2 (column c scores class c), m = 1 for k = 2 (positive scores
%   class 2). ITERATIONS and CONVERGED (1 or 0) give each problem's outer
%   passes and whether it met the tolerance before maxIterations. With
%   folds, ACCURACY(1, j) is the mean over the folds of the accuracy with
%   C(j) and ACCURACY(2, j) the number of those fits that stopped at
%   maxIterations; BEST is the index of the chosen C: the best mean
%   accuracy, the smallest C among equal ones.
%
%   The solver (Hsieh et al. 2008 for the SVM, with shrinking; Yu, Huang and
%   Lin 2011 for logistic regression) visits the coordinates in an order
%   drawn from SplitMix64 (common/random.h): each pass is a Fisher-Yates
%   shuffle, t = count-1 down to 1, swap(t, below(t+1)), of the previous
%   pass's order; problem p's generator is seeded by the p-th next() of
%   SplitMix64(seed). Folds come from SplitMix64(bitcmp(seed)): each class's
%   samples in order, shuffled the same way, dealt to folds 1, 2, ..., k,
%   1, ... with one count running on over the classes. Dot products add
%   feature j to partial sum mod(j, 8), the sums then as ((s0+s1)+(s2+s3)) +
%   ((s4+s5)+(s6+s7)); a sparse F gives the bits of full(F). So one call
%   gives the same bits on every machine, host and flavour. The SVM stops
%   when a pass's largest minus smallest projected gradient is below the
%   tolerance; logistic regression when a pass's largest |gradient| is at
%   most tolerance times the first pass's.
%
%   Errors have identifiers mextoolbox:linear_train:*: a NaN or infinite
%   feature, LABELS of another length than F has samples or naming a single
%   class (value), and settings out of range. Ctrl-C stops the native
%   Octave build after the current pass.
%
%   Example:
%       F = [randn(2, 50) - 2, randn(2, 50) + 2];   % two clouds, columns
%       labels = [ones(1, 50), 2 * ones(1, 50)];
%       W = linear_train(F, labels, 1, [0, 1, 1e-4, 1000, 0, 0, 0]);
%       mean((W' * [F; ones(1, 100)] > 0) + 1 == labels)   % 1
%
%   See also LINEAR_FIT, LINEAR_PREDICT.

%   Compiled module: this file holds its help text and the tests that
%   Octave's test runs (the %! lines); the module file built beside it
%   takes its place on the path.
error('mextoolbox:linear_train:notBuilt', ...
      'linear_train is not built: run build_toolbox in MATLAB or Octave, or install the Octave package with pkg install.');

%!test
%! % Two separable clouds: every training sample on its side, for both losses.
%! F = [[0 0; 1 0; 0 1] - 3; [0 0; 1 0; 0 1] + 3]';
%! for loss = [0 1]
%!   W = linear_train(F, [1 1 1 2 2 2], 1, [loss, 1, 1e-6, 1000, 7, 0, 0]);
%!   assert(sign(W' * [F; ones(1, 6)]), [-1 -1 -1 1 1 1]);
%! end

%!test
%! % Rows and columns, sparse and full: the same bits; the same seed the same bits.
%! F = rand(5, 40); F(F < 0.5) = 0; y = mod(0:39, 3) + 1;
%! s = [0, 1, 1e-5, 500, 11, 0, 0];
%! W = linear_train(F, y, 2, s);
%! assert(typecast(W(:), 'uint64'), typecast(reshape(linear_train(sparse(F), y, 2, s), [], 1), 'uint64'));
%! s(6) = 1;
%! assert(typecast(W(:), 'uint64'), typecast(reshape(linear_train(F', y, 2, s), [], 1), 'uint64'));
%! assert(typecast(W(:), 'uint64'), typecast(reshape(linear_train(sparse(F'), y, 2, s), [], 1), 'uint64'));

%!test
%! % Cross-validation: one accuracy per C, the best chosen, reproducible by seed.
%! F = [randn(3, 30) - 1, randn(3, 30) + 1]; y = [ones(1, 30), 2 * ones(1, 30)];
%! [W, it, ok, acc, best] = linear_train(F, y, [0.01 1 100], [0, 1, 1e-4, 1000, 3, 0, 5]);
%! assert(size(acc), [2 3]);
%! assert(acc(1, best), max(acc(1, :)));
%! [W2, it2, ok2, acc2] = linear_train(F, y, [0.01 1 100], [0, 1, 1e-4, 1000, 3, 0, 5]);
%! assert(isequal(W, W2) && isequal(acc, acc2));

%!error <NaN or infinite> linear_train([1 NaN; 0 1], [1 2], 1, [0 1 1e-4 100 0 0 0])
%!error <single class> linear_train(rand(2, 3), [1 1 1], 1, [0 1 1e-4 100 0 0 0])
%!error <each of them at least once> linear_train(rand(2, 3), [1 3 3], 1, [0 1 1e-4 100 0 0 0])
%!error <3 elements for 4 samples> linear_train(rand(2, 4), [1 2 1], 1, [0 1 1e-4 100 0 0 0])
