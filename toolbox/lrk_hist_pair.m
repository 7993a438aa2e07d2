function varargout = lrk_hist_pair(varargin)
%LRK_HIST_PAIR  Low-rank factor of the mean of two block chi-square kernels.
%
%   [G, P, RANK, RATIO] = LRK_HIST_PAIR(X, GAMMA, ETA, R, S) splits the rows
%   (features) of the d-by-n matrix X at S into the blocks 1..S and S+1..d,
%   and factorises the kernel
%
%       K = (HIST_KERNEL(X(S+1:d, :), GAMMA) + HIST_KERNEL(X(1:S, :), GAMMA)) / 2
%
%   by pivoted incomplete Cholesky without forming it, exactly as LRK_HIST
%   does for one kernel: K(P, P) ~ G * G'. Outputs, ETA, R and the limits on
%   the inputs are those of LRK_HIST: rows of G are in pivot order (row i
%   belongs to sample P(i)), and ETA is an absolute residual (1% of the
%   trace is ETA = 0.01 * n). Each block kernel entry is bit for bit the
%   one HIST_KERNEL gives for that block's rows. LRK_HIST_PAIR_EXTEND gives
%   the rows of new samples in the same factor; LRK_HIST_PAIR_FIT and
%   LRK_HIST_TRANSFORM give features in sample order.
%
%   S is the number of features in the first block, from 0 to d; only its
%   first element is used and it is truncated toward zero (2.9 gives 2). At
%   S = 0 or S = d one block is empty and its kernel is 1, so every entry is
%   (exp(-GAMMA * D) + 1) / 2 with D the distance over all features.
%
%   X may be sparse, as for LRK_HIST: the result has the bits of full(X).
%
%   LRK_HIST_PAIR(X, GAMMA, ETA, R, S, 'random', SEED) draws the pivots as
%   LRK_HIST(X, GAMMA, ETA, R, 'random', SEED) does, by the residual
%   diagonal, from the toolbox's generator seeded by SEED. 'greedy' there
%   is the plain call; any other text is refused with
%   mextoolbox:lrk_hist_pair:value.
%
%   Example:
%       colour = rand(16, 500); texture = rand(24, 500);
%       X = [colour ./ sum(colour, 1); texture ./ sum(texture, 1)];
%       [G, P, r] = lrk_hist_pair(X, 2, 1e-3, 60, 16);
%       r                                % the rank reached, at most 60
%
%   See also LRK_HIST_PAIR_FIT, LRK_HIST_PAIR_EXTEND, LRK_HIST, HIST_KERNEL.

%   Compiled module: this file holds its help text and the tests that
%   Octave's test runs (the %! lines); the module file built beside it
%   takes its place on the path.
error('mextoolbox:lrk_hist_pair:notBuilt', ...
      'lrk_hist_pair is not built: run build_toolbox in MATLAB or Octave, or install the Octave package with pkg install.');

%!test
%! % The first column of G holds entries of the mean of the two block kernels,
%! % each block bit for bit as hist_kernel gives it.
%! X = rand(10, 30); X = X ./ sum(X, 1);
%! for S = [0 4 10]
%!   [G, P, rank] = lrk_hist_pair(X, 2, 1e-9, 6, S);
%!   K = (hist_kernel(X(S+1:end, :), 2) + hist_kernel(X(1:S, :), 2)) * 0.5;
%!   assert(rank, 6);
%!   assert(typecast(G(:, 1), 'uint64'), typecast(K(P, 1), 'uint64'));
%! end

%!test
%! % Sparse X gives the bits of full(X).
%! S = sprand(300, 200, 0.02);
%! assert(typecast(reshape(lrk_hist_pair(S, 1, 0, 40, 120), [], 1), 'uint64'), ...
%!        typecast(reshape(lrk_hist_pair(full(S), 1, 0, 40, 120), [], 1), 'uint64'));

%!test
%! % An empty block has the kernel 1: at S = 0 every entry is (exp(-GAMMA * D) + 1) / 2.
%! X = [1 1 0; 0 0 1];
%! G = lrk_hist_pair(X, 1, 0, 1, 0);
%! assert(G, [1; 1; (exp(-2) + 1) * 0.5]);

%!error <lrk_hist_pair needs at least 5 inputs: X, gamma, eta, r and s\.> lrk_hist_pair(rand(3), 1, 0, 2)
%!error <s should be a split index from 0 to 3, the number of rows of X\.> lrk_hist_pair(rand(3), 1, 0, 2, 4)
%!error <s should be a split index from 0 to 3, the number of rows of X\.> lrk_hist_pair(rand(3), 1, 0, 2, NaN)
%!error <s should be a real dense double scalar\.> lrk_hist_pair(rand(3), 1, 0, 2, [])
%!error <lrk_hist_pair returns at most four outputs\.> [G, P, rank, ratio, extra] = lrk_hist_pair(rand(3), 1, 0, 2, 1)

%!demo
%! demo_chisq
