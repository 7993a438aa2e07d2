function varargout = lrk_hist_pair_extend(varargin)
%LRK_HIST_PAIR_EXTEND  Low-rank factor rows of new samples for an lrk_hist_pair factor.
%   F = LRK_HIST_PAIR_EXTEND(Y, X, GAMMA, G, P, S) does for a factor from
%   [G, P] = LRK_HIST_PAIR(X, GAMMA, ETA, R, S) what LRK_HIST_EXTEND does for
%   one from LRK_HIST: it gives the factor rows of the new samples in the
%   columns of Y, so that F * G' approximates the two-block kernel
%
%       (HIST_KERNEL(Y(S+1:d, :), GAMMA, Xp(S+1:d, :)) + ...
%        HIST_KERNEL(Y(1:S, :), GAMMA, Xp(1:S, :))) / 2,   Xp = X(:, P)
%
%   Row i solves L * F(i, 1:k)' = (that kernel of the k pivot samples
%   X(:, P(1:k)) with Y(:, i)) by forward substitution, L = G(1:k, 1:k),
%   with k the number of leading columns of G whose diagonal entry is
%   positive; columns past k are zero. Each kernel entry has the bits that
%   LRK_HIST_PAIR uses for the same pair, and the substitution takes its
%   operations in the factorisation's order, so a training sample comes back
%   with its own row of G (bit for bit when it was never pivoted). Row i of
%   F belongs to Y(:, i); row i of G belongs to X(:, P(i)).
%
%   S is the split of the factor: the number of features in the first
%   block, from 0 to d; only its first element is used and it is truncated
%   toward zero, as LRK_HIST_PAIR does. G must belong to X, GAMMA and S: its
%   first column must be, bit for bit, the two-block kernel column of
%   X(:, P) against X(:, P(1)), or the call is rejected with
%   mextoolbox:lrk_hist_pair_extend:value; that catches a wrong GAMMA, a
%   wrong split, and a factor of LRK_HIST. The other inputs and their checks
%   are those of LRK_HIST_EXTEND; errors have identifiers
%   mextoolbox:lrk_hist_pair_extend:*. Sparse Y and X are read by their
%   stored values, one block of features at a time, as HIST_KERNEL reads
%   them; with one of them full, the other's samples are written full a
%   tile at a time.
%
%   Example:
%       colour = rand(16, 800); texture = rand(24, 800);
%       X = [colour ./ sum(colour, 1); texture ./ sum(texture, 1)];
%       [G, P] = lrk_hist_pair(X, 2, 1e-3, 60, 16);
%       Y = X(:, 1:5);                               % five training samples
%       F = lrk_hist_pair_extend(Y, X, 2, G, P, 16);
%       [~, position] = sort(P);                     % their rows in G
%       max(max(abs(F - G(position(1:5), :))))       % rounding only
%
%   See also LRK_HIST_PAIR, LRK_HIST_PAIR_FIT, LRK_HIST_TRANSFORM, LRK_HIST_EXTEND.

%   Compiled module: this file holds its help text and the tests that
%   Octave's test runs (the %! lines); the module file built beside it
%   takes its place on the path.
error('mextoolbox:lrk_hist_pair_extend:notBuilt', ...
      'lrk_hist_pair_extend is not built: run build_toolbox in MATLAB or Octave, or install the Octave package with pkg install.');

%!test
%! % Samples that were never pivoted come back with their rows of G, bit for bit.
%! X = rand(9, 40); X = X ./ sum(X, 1);
%! [G, P, rank] = lrk_hist_pair(X, 1.1, 0, 10, 4);
%! F = lrk_hist_pair_extend(X(:, P), X, 1.1, G, P, 4);
%! assert(rank, 10);
%! assert(typecast(reshape(F(11:end, :), [], 1), 'uint64'), ...
%!        typecast(reshape(G(11:end, :), [], 1), 'uint64'));
%! assert(F(1:10, :), G(1:10, :), 1e-13);

%!test
%! % The kernel entries are the mean of the block kernels, second plus first.
%! X = rand(6, 25); Y = rand(6, 4); gamma = 0.7; s = 2;
%! [G, P, k] = lrk_hist_pair(X, gamma, 0, 5, s);
%! Xp = X(:, P(1:k));
%! K = (hist_kernel(Y(s+1:end, :), gamma, Xp(s+1:end, :)) + hist_kernel(Y(1:s, :), gamma, Xp(1:s, :))) * 0.5;
%! R = zeros(4, 5);
%! for c = 1:k
%!   v = K(:, c);
%!   for e = 1:c - 1
%!     v = v - R(:, e) * G(c, e);
%!   end
%!   R(:, c) = v / G(c, c);
%! end
%! F = lrk_hist_pair_extend(Y, X, gamma, G, P, s);
%! assert(typecast(F(:), 'uint64'), typecast(R(:), 'uint64'));

%!test
%! % A wrong split, a wrong gamma or a factor of lrk_hist is refused.
%! X = rand(6, 12); Y = rand(6, 3);
%! [G, P] = lrk_hist_pair(X, 1, 0, 3, 2);
%! assert(size(lrk_hist_pair_extend(Y, X, 1, G, P, 2.7)), [3 3]);
%! fail('lrk_hist_pair_extend(Y, X, 1, G, P, 3)', 'not a factor');
%! fail('lrk_hist_pair_extend(Y, X, 1.5, G, P, 2)', 'not a factor');
%! [G, P] = lrk_hist(X, 1, 0, 3);
%! fail('lrk_hist_pair_extend(Y, X, 1, G, P, 2)', 'not a factor');

%!error <lrk_hist_pair_extend needs at least 6 inputs: Y, X, gamma, G, P and s\.> lrk_hist_pair_extend(1, 2, 3, 4, 5)
%!error <s should be a split index from 0 to 2, the number of rows of X\.> lrk_hist_pair_extend(rand(2), rand(2, 3), 1, ones(3, 1), 1:3, 3)
%!error <s should be a real dense double scalar\.> lrk_hist_pair_extend(rand(2), rand(2, 3), 1, ones(3, 1), 1:3, [])

%!demo
%! % Colour and texture histograms of 600 training and 100 new samples: the new
%! % samples' features reproduce their two-block kernel with the training set.
%! colour = rand(16, 700); texture = rand(24, 700);
%! Z = [colour ./ sum(colour, 1); texture ./ sum(texture, 1)];
%! X = Z(:, 1:600); Y = Z(:, 601:700);
%! for r = [10 40 160]
%!   [G, P] = lrk_hist_pair(X, 2, 0, r, 16);
%!   F = lrk_hist_pair_extend(Y, X, 2, G, P, 16);
%!   Xp = X(:, P);
%!   K = (hist_kernel(Y(17:end, :), 2, Xp(17:end, :)) + hist_kernel(Y(1:16, :), 2, Xp(1:16, :))) / 2;
%!   fprintf('rank %3d: largest error of F * G'' %.2e\n', r, max(max(abs(K - F * G'))));
%! end
