function [F, varargout] = lrk_hist_pair_extend(Y, X, gamma, G, P, s, varargin)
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
%   LRK_HIST_PAIR uses for the same pair, so a training sample comes back
%   with its own row of G (bit for bit when it was never pivoted).
%
%   S is the split of the factor: the number of features in the first
%   block, from 0 to d; only its first element is used and it is truncated
%   toward zero, as LRK_HIST_PAIR does. The other inputs and their checks are
%   those of LRK_HIST_EXTEND; errors have identifiers
%   mextoolbox:lrk_hist_pair_extend:*.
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
%   See also LRK_HIST_PAIR, LRK_HIST_EXTEND, HIST_KERNEL.

  if nargin ~= 6
    error('mextoolbox:lrk_hist_pair_extend:nargin', ...
          'lrk_hist_pair_extend: 6 inputs are needed (Y, X, GAMMA, G, P, S); %d given.', nargin);
  end
  if nargout > 1
    error('mextoolbox:lrk_hist_pair_extend:nargout', 'lrk_hist_pair_extend returns one output.');
  end
  d = size(X, 1);
  if ~isa(s, 'double') || ~isreal(s) || issparse(s) || isempty(s)
    error('mextoolbox:lrk_hist_pair_extend:class', ...
          'lrk_hist_pair_extend: S must be a real dense double scalar.');
  end
  if ~(s(1) > -1 && s(1) < d + 1)
    error('mextoolbox:lrk_hist_pair_extend:value', ...
          'lrk_hist_pair_extend: S must be a split index from 0 to %d, the number of rows of X.', d);
  end
  split = fix(s(1));
  F = lrk_extend_rows('lrk_hist_pair_extend', @(A, B) pair_kernel(A, B, gamma(1), split), ...
                      Y, X, gamma, G, P);
end

% The mean of the two block kernels, the second block's added to the first's, as
% lrk_hist_pair forms it.
function K = pair_kernel(A, B, gamma, split)
  first = hist_kernel(A(1:split, :), gamma, B(1:split, :));
  second = hist_kernel(A(split+1:end, :), gamma, B(split+1:end, :));
  K = (second + first) * 0.5;
end
