function [F, varargout] = lrk_hist_extend(Y, X, gamma, G, P, varargin)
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
%   X(:, P(1:k)) are the k pivot samples; columns past k are zero. Only the
%   first element of GAMMA is used; it must be the GAMMA of the factor.
%
%   A training sample comes back with its own row of G: F = LRK_HIST_EXTEND(
%   X(:, P), X, GAMMA, G, P) equals G up to rounding, and bit for bit on the
%   rows of the samples that were never pivoted. The cost is one kernel entry
%   per new sample and pivot, and k^2/2 multiply-adds per new sample.
%
%   All inputs must be real, dense, two-dimensional double arrays; Y needs
%   as many rows as X, G as many rows as X has columns, and P must be a
%   permutation of 1..n. Errors have identifiers mextoolbox:lrk_hist_extend:*.
%
%   Example:
%       X = rand(32, 2000); X = X ./ sum(X, 1);   % training histograms
%       Y = rand(32, 500);  Y = Y ./ sum(Y, 1);   % new histograms
%       [G, P] = lrk_hist(X, 1, 1e-3, 100);
%       F = lrk_hist_extend(Y, X, 1, G, P);       % 500-by-100 features
%       max(max(abs(hist_kernel(Y, 1, X(:, P)) - F * G')))
%
%   See also LRK_HIST, HIST_KERNEL, LRK_HIST_PAIR_EXTEND.

  if nargin ~= 5
    error('mextoolbox:lrk_hist_extend:nargin', ...
          'lrk_hist_extend: 5 inputs are needed (Y, X, GAMMA, G, P); %d given.', nargin);
  end
  if nargout > 1
    error('mextoolbox:lrk_hist_extend:nargout', 'lrk_hist_extend returns one output.');
  end
  F = lrk_extend_rows('lrk_hist_extend', @(A, B) hist_kernel(A, gamma(1), B), Y, X, gamma, G, P);
end
