function demo_rowwise()
% DEMO_ROWWISE  Row-wise operations: unit-norm rows and row-dot scaling.
%   Normalises the rows of a feature matrix with L2UNIT and L2UNIT_TYPED,
%   compares them with the vectorised expression, and uses DOTSCALE to
%   project each row onto a direction of its own.

  saved_rng = rng();
  restore_rng = onCleanup(@() rng(saved_rng));   % the caller's random state, back on return
  rng(3);
  X = bsxfun(@times, randn(20000, 64), 1 + 9 * rand(20000, 1));   % rows of very different lengths

  Y = l2unit(X);
  V = bsxfun(@times, X, 1 ./ sqrt(sum(X .* X, 2)));
  % Medians of repeated calls: the first call also loads the module and has the
  % allocator fetch fresh memory for the result.
  t_module = median_time(@() l2unit(X));
  t_octave = median_time(@() bsxfun(@times, X, 1 ./ sqrt(sum(X .* X, 2))));
  norms = sqrt(sum(Y .^ 2, 2));
  fprintf('l2unit: %d x %d doubles in %.1f ms (vectorised expression: %.1f ms)\n', ...
         size(X, 1), size(X, 2), 1000 * t_module, 1000 * t_octave);
  fprintf('row norms after l2unit: min %.17g, max %.17g\n', min(norms), max(norms));
  fprintf('elements equal to the vectorised expression: %d of %d\n', sum(Y(:) == V(:)), numel(Y));

  Ys = l2unit_typed(single(X));
  fprintf('l2unit_typed(single): class %s, largest difference from double: %.3g\n', ...
         class(Ys), max(abs(double(Ys(:)) - Y(:))));

  fprintf('rounding is part of the result: l2unit(49) = 1 - %.3g, l2unit(3) = %g\n', ...
         1 - l2unit(49), l2unit(3));
  fprintf('a row of zeros gives NaN: l2unit([0 0]) = [%g %g]\n', l2unit([0 0]));

  % Component of each row along its own direction d: (x . d) d for unit d.
  D = l2unit(randn(size(Y)));
  P = dotscale(Y, D, D);
  R = Y - P;
  fprintf('dotscale: residual rows are orthogonal to their directions: max |r . d| = %.3g\n', ...
         max(abs(sum(R .* D, 2))));
  fprintf('dot products are summed in order, without compensation:\n');
  fprintf('  dotscale([1e16 1 -1e16], [1 1 1], [1 1 1]) = [%g %g %g] (an exact sum would give ones)\n', ...
         dotscale([1e16 1 -1e16], [1 1 1], [1 1 1]));
end

function t = median_time(f)
  times = zeros(1, 7);
  for k = 1:numel(times)
    tic; f(); times(k) = toc;
  end
  t = median(times);
end
