function varargout = lrk_hist(varargin)
%LRK_HIST  Low-rank factor of a chi-square kernel matrix.
%
%   [G, P, RANK, RATIO] = LRK_HIST(X, GAMMA, ETA, R) factorises the n-by-n
%   chi-square kernel matrix K of the columns of the d-by-n matrix X, the
%   matrix HIST_KERNEL(X, GAMMA) returns, by pivoted incomplete Cholesky,
%   without ever forming K:
%
%       K(P, P) ~ G * G'
%
%   At every step the sample with the largest residual diagonal becomes the
%   pivot (the lowest position among equals; the next position when no
%   residual is positive) and one column of G is computed from the kernel
%   entries between the pivot and the samples not yet pivoted. The first
%   pivot is sample 1. Steps are taken while the residual sum is greater
%   than ETA, fewer than R columns are done and samples are left.
%
%   G      n-by-R factor in PIVOT order: row i belongs to sample P(i), not
%          to sample i. Columns from RANK on are zero, and G is lower
%          trapezoidal. Labels in sample order go with G(Q, :), Q the
%          inverse of P (Q(P) = 1:n); LRK_HIST_FIT returns those rows as
%          its features, in sample order.
%   P      1-by-n pivot order, 1-based.
%   RANK   the number of columns computed.
%   RATIO  final residual sum over the initial one (which is n): 0 when all
%          n samples were pivoted, NaN when n is 0.
%
%   Only the first element of GAMMA, ETA and R is used. ETA is an absolute
%   residual, compared with the residual sum itself, not with RATIO: the sum
%   starts at n, so stopping at 1% of the trace needs ETA = 0.01 * n. R is
%   truncated toward zero
%   (2.9 gives 2); R <= 0 takes no step, and a negative R gives an n-by-0 G.
%   A negative ETA lets the factorisation go on past zero residuals, which
%   gives infinities or NaN in G. Every kernel entry is bit for bit the
%   entry HIST_KERNEL gives for the same pair. LRK_HIST_EXTEND gives the
%   rows of new samples in the same factor; LRK_HIST_FIT and
%   LRK_HIST_TRANSFORM do the same with features in sample order.
%
%   X must be a real double matrix, full (fewer than 2^31 elements) or
%   sparse (fewer than 2^31 rows and columns), and n*R must stay below 2^31.
%   A sparse X gives exactly the bits of full(X): at low density its stored
%   values are read where they lie, merged feature by feature (a feature zero
%   in both samples adds exactly +0 and is skipped), and no full copy is made;
%   from a third of the elements stored on, the faster copy grouped for the
%   vector loops is made, which is then no larger than a few times X. A full X
%   with less than a third of its elements non-zero is compacted to those and
%   read the same way, with the same bits.
%   Any number of outputs up to four may be asked.
%
%   [G, P, RANK, RATIO] = LRK_HIST(X, GAMMA, ETA, R, 'random', SEED) takes
%   randomly pivoted Cholesky's pivots (Chen, Epperly, Tropp and Webber,
%   2022) in place of the largest residual: every pivot, the first too, is
%   drawn with probability proportional to the residual diagonal, from the
%   toolbox's SplitMix64 generator seeded by SEED (a whole number from 0 to
%   2^53 - 1, 0 when left out), never from the host's random state. A draw,
%   exactly: the weights are the residuals of the samples not yet pivoted
%   (a residual that is not positive weighs 0), W their sum added in SAMPLE
%   order, u = U * W with U = (next() >> 11) * 2^-53; the pivot is the first
%   sample, in sample order, whose running sum of weights exceeds u (the
%   last of positive weight if rounding leaves none); a step with W = 0
%   takes the next position and draws nothing. One draw per step taken, so
%   a seed gives the same bits on every machine, host and flavour. The
%   stopping rule, the outputs and every operation on the chosen pivots are
%   those of the greedy rule. LRK_HIST(X, GAMMA, ETA, R, 'greedy') is the
%   plain call. Any other text past R (a misspelt 'randon', 'Random') is
%   refused with mextoolbox:lrk_hist:value, rather than running greedy in
%   silence; an input past R that is not text is ignored, as extra inputs
%   always were.
%
%   Example:
%       X = rand(32, 2000); X = X ./ sum(X, 1);   % 2000 histograms
%       [G, P, r, ratio] = lrk_hist(X, 1, 1e-3, 100);
%       last = 1951:2000;                         % samples never pivoted
%       K = hist_kernel(X(:, P(last)), 1);
%       max(max(abs(K - G(last, :) * G(last, :)')))
%
%   See also LRK_HIST_FIT, LRK_HIST_EXTEND, HIST_KERNEL, HIST_GAMMA, LRK_HIST_PAIR.

%   Compiled module: this file holds its help text and the tests that
%   Octave's test runs (the %! lines); the module file built beside it
%   takes its place on the path.
error('mextoolbox:lrk_hist:notBuilt', ...
      'lrk_hist is not built: run build_toolbox in MATLAB or Octave, or install the Octave package with pkg install.');

%!test
%! % Random pivots: the same seed, the same bits; another seed, other pivots; the
%! % factor is a factor of the kernel either way.
%! X = rand(6, 40);
%! [G, P, k] = lrk_hist(X, 1, 0, 15, 'random', 3);
%! [G2, P2] = lrk_hist(X, 1, 0, 15, 'random', 3);
%! assert(typecast(G(:), 'uint64'), typecast(G2(:), 'uint64'));
%! assert(P, P2);
%! [~, P3] = lrk_hist(X, 1, 0, 15, 'random', 4);
%! assert(~isequal(P3(1:15), P(1:15)));
%! K = hist_kernel(X(:, P), 1);
%! assert(G(1:k, :) * G(1:k, :)', K(1:k, 1:k), 1e-12);
%! [Gg, Pg] = lrk_hist(X, 1, 0, 15, 'greedy');
%! [Gd, Pd] = lrk_hist(X, 1, 0, 15);
%! assert(isequal(Gg, Gd) && isequal(Pg, Pd));

%!error <The seed should be one whole number from 0 to 2\^53 - 1> lrk_hist(rand(3), 1, 0, 2, 'random', -1)

%!test
%! % Samples 1 and 2 are equal, sample 3 is at distance 2: two steps, worked out.
%! e = exp(-2);
%! [G, P, rank, ratio] = lrk_hist([1 1 0; 0 0 1], 1, 0, 3);
%! assert(G, [1 0 0; e sqrt(1 - e * e) 0; 1 0 0]);
%! assert(P, [1 3 2]);
%! assert(rank, 2);
%! assert(ratio, 0);

%!test
%! % The first pivot is sample 1 with residual 1, so the first column of G holds
%! % kernel entries, bit for bit those of hist_kernel.
%! X = rand(8, 40); X = X ./ sum(X, 1);
%! [G, P, rank] = lrk_hist(X, 1.5, 1e-6, 10);
%! K = hist_kernel(X, 1.5);
%! assert(rank, 10);
%! assert(P(1), 1);
%! assert(typecast(G(:, 1), 'uint64'), typecast(K(P, 1), 'uint64'));
%! assert(G(1, 2:end), zeros(1, 9));
%! assert(sort(P), 1:40);

%!test
%! % R is truncated toward zero; R <= 0 takes no step.
%! X = rand(3, 5);
%! assert(size(lrk_hist(X, 1, 0, 2.9)), [5 2]);
%! [G, P, rank, ratio] = lrk_hist(X, 1, 0, 0);
%! assert(size(G), [5 0]);
%! assert(rank, 0);
%! assert(ratio, 1);

%!error <lrk_hist needs at least 4 inputs: X, gamma, eta and r\.> lrk_hist(rand(3), 1, 0)
%!test
%! % Sparse X gives the bits of full(X).
%! S = sprand(300, 200, 0.02);
%! [G, P] = lrk_hist(S, 1, 0, 40);
%! [FG, FP] = lrk_hist(full(S), 1, 0, 40);
%! assert(typecast(G(:), 'uint64'), typecast(FG(:), 'uint64'));
%! assert(P, FP);

%!error <X should be a real double array, full or sparse\.> lrk_hist(single(rand(3)), 1, 0, 2)
%!error <gamma should not be empty\.> lrk_hist(rand(3), [], 0, 2)
%!error <r should be a finite number from -2147483648 to 2147483647\.> lrk_hist(rand(3), 1, 0, NaN)
%!error <lrk_hist returns at most four outputs\.> [G, P, rank, ratio, extra] = lrk_hist(rand(3), 1, 0, 2)

%!demo
%! demo_chisq
