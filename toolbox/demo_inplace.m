function demo_inplace()
% DEMO_INPLACE  In-place updates of single-precision arrays.
%   Accumulates the scatter matrix of a set of random vectors by rank-one
%   updates with IPOUTERPLUS, compares it with the same loop written as
%   A = A + x*x', takes one vector out again with IPOUTERMINUS, then shows
%   IPARRAYPLUS, IPSCALARPLUS and how a copy made by B = A shares the change.

  saved_rng = rng();
  restore_rng = onCleanup(@() rng(saved_rng));   % the caller's random state, back on return
  rng(1);
  n = 400; count = 100;
  X = single(rand(n, count) - 0.5);

  A = single(zeros(n));
  tic;
  for k = 1:count
    ipOuterPlus(A, X(:, k));
  end
  inPlace = toc;
  B = single(zeros(n));
  tic;
  for k = 1:count
    B = B + X(:, k) * X(:, k)';
  end
  withCopies = toc;
  fprintf('%d rank-one updates of a %dx%d single matrix:\n', count, n, n);
  fprintf('  ipOuterPlus in place   %7.1f ms\n', 1000 * inPlace);
  fprintf('  A = A + x*x''           %7.1f ms\n', 1000 * withCopies);
  fprintf('  same bits: %d, exactly symmetric: %d\n', isequal(A, B), isequal(A, A'));
  fprintf('  largest difference from X*X'' (summed in another order): %.2g\n', ...
         max(abs(A(:) - reshape(X * X', [], 1))));

  ipOuterMinus(A, X(:, count));
  rest = X(:, 1:count-1);
  fprintf('after ipOuterMinus of the last vector, largest difference from the\n');
  fprintf('scatter matrix of the others: %.2g (rounding of the steps)\n', ...
         max(abs(A(:) - reshape(rest * rest', [], 1))));

  S = single([1 2; 3 4]);
  ipArrayPlus(S, S);
  fprintf('ipArrayPlus(S, S) doubles S:       [%s ]\n', sprintf(' %g', S));
  ipScalarPlus(S, single(0.5));
  fprintf('ipScalarPlus(S, 0.5) adds 0.5:     [%s ]\n', sprintf(' %g', S));

  shared = S;       % shares S's storage until one of them is assigned to
  own = S + 0;      % storage of its own
  ipScalarPlus(S, single(100));
  fprintf('after ipScalarPlus(S, 100):\n');
  fprintf('  a copy made by B = S     reads [%s ] (shared storage)\n', sprintf(' %g', shared));
  fprintf('  a copy made by B = S + 0 reads [%s ]\n', sprintf(' %g', own));
end
