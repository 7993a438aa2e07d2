function varargout = hist_kernel(varargin)
%HIST_KERNEL  Chi-square kernel matrix of a set of samples, or between two sets.
%   K = HIST_KERNEL(X, GAMMA) takes a d-by-n double matrix X with one sample
%   (typically a histogram) per column and returns the n-by-n matrix
%
%       K(i,j) = exp(-GAMMA * D(x_i, x_j)),
%       D(x, y) = sum_f (x_f - y_f)^2 / (x_f + y_f),
%
%   where a feature whose two values sum to zero divides by 1 instead. The
%   diagonal is exactly 1 and K is exactly symmetric. Only the first element
%   of GAMMA is used; no range is imposed on it. Features are not checked for
%   being non-negative: a negative sum gives a negative term.
%
%   K = HIST_KERNEL(X, GAMMA, Y) takes a second d-by-m double matrix Y and
%   returns the n-by-m matrix with K(i,j) = exp(-GAMMA * D(x_i, y_j)): the
%   kernel between training samples X and new samples Y. Each entry has
%   exactly the bits of the two-input form's entry for the same pair, and
%   HIST_KERNEL(X, GAMMA, X) equals HIST_KERNEL(X, GAMMA), unit diagonal
%   included.
%
%   X must be real, dense and double, with fewer than 2^31 elements and, in
%   the two-input form, at most 46340 columns; with no columns the two-input
%   result is 0-by-0, whatever the number of rows. Y must be real, dense and
%   double, with as many rows as X and fewer than 2^31 elements.
%
%   Example:
%       X = rand(16, 5); X = X ./ sum(X);   % five normalised histograms
%       K = hist_kernel(X, 1);
%       Y = rand(16, 3); Y = Y ./ sum(Y);   % three new ones
%       Ktest = hist_kernel(X, 1, Y);       % 5-by-3
%
%   See also LRK_HIST, LRK_HIST_PAIR.

%   Compiled module: this file holds its help text and the tests that
%   Octave's test runs (the %! lines); the module file built beside it
%   takes its place on the path.
error('mextoolbox:hist_kernel:notBuilt', ...
      'hist_kernel is not built: run build_toolbox in MATLAB or Octave, or install the Octave package with pkg install.');

%!test
%! % Feature terms: 1 and -1 give 4, -1 and -2 give -1/3; equal columns give 1.
%! K = hist_kernel([1 -1 -2 1; 0 0 0 0], 0.5);
%! assert(K(2, 1), exp(-0.5 * 4));
%! assert(K(3, 2), exp((-0.5) * (1 / -3)));
%! assert(K(4, 1), 1);
%! assert(diag(K), ones(4, 1));
%! assert(size(hist_kernel(zeros(3, 0), 1)), [0 0]);

%!test
%! % Bit for bit the plain loop: terms summed in feature order, 1 for a zero sum.
%! X = rand(9, 7); X(X < 0.2) = 0; gamma = 0.8;
%! K = hist_kernel(X, gamma);
%! R = eye(7);
%! for i = 1:7
%!   for j = [1:i-1, i+1:7]
%!     D = 0;
%!     for f = 1:9
%!       q = X(f, i) + X(f, j);
%!       if q == 0, q = 1; end
%!       t = X(f, i) - X(f, j);
%!       D = D + t * t / q;
%!     end
%!     R(j, i) = exp((-gamma) * D);
%!   end
%! end
%! assert(typecast(K(:), 'uint64'), typecast(R(:), 'uint64'));

%!test
%! % The cross kernel: each entry has the bits of the two-input form's entry for
%! % the same pair, and Y = X gives the two-input result.
%! X = rand(5, 6); Y = rand(5, 4); Y(2, 3) = 0;
%! K = hist_kernel([X Y], 0.7);
%! C = hist_kernel(X, 0.7, Y);
%! assert(size(C), [6 4]);
%! assert(typecast(C(:), 'uint64'), typecast(reshape(K(1:6, 7:10), [], 1), 'uint64'));
%! assert(hist_kernel(X, 0.7, X), hist_kernel(X, 0.7));

%!error <hist_kernel needs at least 2 inputs: X and gamma\.> hist_kernel(rand(2))
%!error <X should be a real dense double array\.> hist_kernel(single(rand(2)), 1)
%!error <X should be a real dense double array\.> hist_kernel(sparse(rand(2)), 1)
%!error <gamma should not be empty\.> hist_kernel(rand(2), [])
%!error <X has 46341 columns; at most 46340 are supported\.> hist_kernel(zeros(0, 46341), 1)
%!error <hist_kernel returns one output\.> [K, extra] = hist_kernel(rand(2), 1)

%!demo
%! demo_chisq
