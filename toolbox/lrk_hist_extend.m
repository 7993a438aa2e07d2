function varargout = lrk_hist_extend(varargin)
%LRK_HIST_EXTEND  Low-rank factor rows of new samples for an lrk_hist factor.
%   F = LRK_HIST_EXTEND(Y, X, GAMMA, G, P) takes the factor G and pivot order
%   P that [G, P] = LRK_HIST(X, GAMMA, ETA, R) returned for the d-by-n
%   training matrix X, and gives the factor rows of the m new samples in the
%   columns of the d-by-m matrix Y (the Nystroem extension of the pivoted
%   Cholesky factor), so that
%
%       F * G' ~ HIST_KERNEL(Y, GAMMA, X(:, P)),   F * F' ~ HIST_KERNEL(Y, GAMMA)
%
%   Row i of F belongs to column i of Y and has as many columns as G. With
%   k the number of leading columns of G whose diagonal entry G(c,c) is
%   positive (the rank LRK_HIST reported), row i solves
%
%       L * F(i, 1:k)' = HIST_KERNEL(X(:, P(1:k)), GAMMA, Y(:, i))
%
%   by forward substitution, where L = G(1:k, 1:k) is lower triangular and
%   X(:, P(1:k)) are the k pivot samples; columns past k are zero. Entry c
%   is the kernel entry, minus F(i,e) * G(c,e) for e = 1, ..., c-1 in that
%   order, divided once by G(c,c): the operations LRK_HIST takes for a
%   sample it did not pivot. Only the pivots' samples and the k-by-k pivot
%   block of G take part, and each row depends on its own sample alone (a
%   sample with NaN or infinite features gives NaN in its own row only).
%
%   Rows of G are in pivot order: row i of G belongs to X(:, P(i)), while
%   row i of F belongs to Y(:, i). A training sample comes back with its own
%   row of G: F = LRK_HIST_EXTEND(X(:, P), X, GAMMA, G, P) equals G up to
%   rounding, and bit for bit on the rows of the samples that were never
%   pivoted. LRK_HIST_FIT and LRK_HIST_TRANSFORM keep what this needs and
%   give features in sample order.
%
%   G must belong to X and GAMMA: its first column must be, bit for bit, the
%   kernel column of X(:, P) against X(:, P(1)) that LRK_HIST computes
%   first. A factor of other samples, or of another GAMMA, is rejected with
%   mextoolbox:lrk_hist_extend:value (the check reads X once). A factor of
%   rank 0 has nothing to check and gives zeros.
%
%   Cost: the kernel entries of Y with the pivots' samples, computed as
%   HIST_KERNEL(Y, GAMMA, X(:, P(1:k))) computes them, then the substitution
%   (m*k^2/2 products). Sparse Y and X are read by their stored values and
%   never made full; when both store fewer values than they have rows, the
%   time and scratch follow the stored values alone, whatever d is.
%
%   Y and X must be real two-dimensional double arrays, full or sparse (the
%   result has the bits of the call on their full() forms); GAMMA, G and P
%   real, dense, two-dimensional double arrays. Y needs as many rows as X, G
%   as many rows as X has columns, P must be a permutation of 1..n, and m
%   times the columns of G must stay below 2^31. Only the first element of
%   GAMMA is used. Errors have identifiers mextoolbox:lrk_hist_extend:*.
%
%   Example:
%       X = rand(32, 2000); X = X ./ sum(X, 1);   % training histograms
%       Y = rand(32, 500);  Y = Y ./ sum(Y, 1);   % new histograms
%       [G, P] = lrk_hist(X, 1, 1e-3, 100);
%       F = lrk_hist_extend(Y, X, 1, G, P);       % 500-by-100 features
%       max(max(abs(hist_kernel(Y, 1, X(:, P)) - F * G')))
%
%   See also LRK_HIST, LRK_HIST_FIT, LRK_HIST_TRANSFORM, LRK_HIST_PAIR_EXTEND.

%   Compiled module: this file holds its help text and the tests that
%   Octave's test runs (the %! lines); the module file built beside it
%   takes its place on the path.
error('mextoolbox:lrk_hist_extend:notBuilt', ...
      'lrk_hist_extend is not built: run build_toolbox in MATLAB or Octave, or install the Octave package with pkg install.');

%!test
%! % Samples that were never pivoted come back with their rows of G, bit for bit.
%! X = rand(6, 40); X = X ./ sum(X, 1);
%! [G, P, rank] = lrk_hist(X, 0.9, 0, 12);
%! F = lrk_hist_extend(X(:, P), X, 0.9, G, P);
%! assert(rank, 12);
%! assert(size(F), [40 12]);
%! assert(typecast(reshape(F(13:end, :), [], 1), 'uint64'), ...
%!        typecast(reshape(G(13:end, :), [], 1), 'uint64'));
%! assert(F(1:12, :), G(1:12, :), 1e-13);

%!test
%! % Forward substitution in the stated order, written out.
%! X = rand(5, 30); Y = rand(5, 7); gamma = 1.3;
%! [G, P, k] = lrk_hist(X, gamma, 0, 6);
%! K = hist_kernel(Y, gamma, X(:, P(1:k)));
%! R = zeros(7, 6);
%! for i = 1:7
%!   for c = 1:k
%!     v = K(i, c);
%!     for e = 1:c - 1
%!       v = v - R(i, e) * G(c, e);
%!     end
%!     R(i, c) = v / G(c, c);
%!   end
%! end
%! F = lrk_hist_extend(Y, X, gamma, G, P);
%! assert(typecast(F(:), 'uint64'), typecast(R(:), 'uint64'));

%!test
%! % A row depends on its own sample only: a NaN feature spoils that row alone.
%! X = rand(4, 20); Y = rand(4, 5); Y(2, 3) = NaN;
%! [G, P] = lrk_hist(X, 1, 0, 5);
%! F = lrk_hist_extend(Y, X, 1, G, P);
%! assert(all(isnan(F(3, :))));
%! assert(F([1 2 4 5], :), lrk_hist_extend(Y(:, [1 2 4 5]), X, 1, G, P));

%!test
%! % A factor of another gamma or of other samples is refused.
%! X = rand(3, 6); Y = rand(3, 2);
%! [G, P] = lrk_hist(X, 1, 0, 2);
%! assert(size(lrk_hist_extend(Y, X, 1, G, P)), [2 2]);
%! fail('lrk_hist_extend(Y, X, 2, G, P)', 'not a factor of these samples and this kernel');
%! fail('lrk_hist_extend(Y, X(:, [2 1 3:6]), 1, G, P)', 'not a factor');

%!error <lrk_hist_extend needs at least 5 inputs: Y, X, gamma, G and P\.> lrk_hist_extend(1, 2, 3, 4)
%!error <P must be a permutation of 1\.\.3> lrk_hist_extend(rand(2), rand(2, 3), 1, ones(3, 1), [1 1 2])
%!error <Y has 3 rows but X has 2> lrk_hist_extend(rand(3), rand(2, 3), 1, ones(3, 1), 1:3)

%!demo
%! % New samples get features that reproduce their kernel with the training set.
%! X = rand(32, 1000); X = X ./ sum(X, 1);
%! Y = rand(32, 200);  Y = Y ./ sum(Y, 1);
%! for r = [10 40 160]
%!   [G, P] = lrk_hist(X, 1, 0, r);
%!   F = lrk_hist_extend(Y, X, 1, G, P);
%!   K = hist_kernel(Y, 1, X(:, P));
%!   fprintf('rank %3d: largest error of F * G'' %.2e\n', r, max(max(abs(K - F * G'))));
%! end
