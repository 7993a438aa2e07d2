%LRK_HIST  Low-rank factor of a chi-square kernel matrix.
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
%   G      n-by-R factor; row i belongs to sample P(i). Columns from RANK on
%          are zero, and G is lower trapezoidal.
%   P      1-by-n pivot order, 1-based.
%   RANK   the number of columns computed.
%   RATIO  final residual sum over the initial one (which is n): 0 when all
%          n samples were pivoted, NaN when n is 0.
%
%   Only the first element of GAMMA, ETA and R is used. ETA is compared with
%   the residual sum itself, not with RATIO. R is truncated toward zero
%   (2.9 gives 2); R <= 0 takes no step, and a negative R gives an n-by-0 G.
%   A negative ETA lets the factorisation go on past zero residuals, which
%   gives infinities or NaN in G. Every kernel entry is bit for bit the
%   entry HIST_KERNEL gives for the same pair. LRK_HIST_EXTEND gives the
%   rows of new samples in the same factor.
%
%   X must be real, dense and double with fewer than 2^31 elements, and
%   n*R must stay below 2^31. Any number of outputs up to four may be asked.
%
%   Example:
%       X = rand(32, 2000); X = X ./ sum(X, 1);   % 2000 histograms
%       [G, P, rank, ratio] = lrk_hist(X, 1, 1e-3, 100);
%       last = 1951:2000;                         % samples never pivoted
%       K = hist_kernel(X(:, P(last)), 1);
%       max(max(abs(K - G(last, :) * G(last, :)')))
%
%   See also LRK_HIST_EXTEND, HIST_KERNEL, LRK_HIST_PAIR.

%   Compiled module: this file holds its help text only.
error('lrk_hist: the compiled module is not on the path; build the toolbox first.');
