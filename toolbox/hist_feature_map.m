function varargout = hist_feature_map(varargin)
%HIST_FEATURE_MAP  Explicit feature map of the additive chi-square kernel.
%   F = HIST_FEATURE_MAP(X) maps each column (sample) of the d-by-n matrix X
%   to (2*ORDER + 1)*d numbers whose dot products approximate the additive
%   chi-square kernel
%
%       F(:, i)' * F(:, j) ~ sum over features f of 2 x y / (x + y),
%                            x = X(f, i), y = X(f, j)
%
%   (0 where x + y is 0), the sampled map of Vedaldi and Zisserman,
%   "Efficient additive kernels via explicit feature maps" (2012). A linear
%   classifier on F then behaves like an additive chi-square kernel machine
%   on X, at the cost of a linear one. F is (2*ORDER + 1)*d-by-n, one sample
%   per column as X; give F' to a classifier that takes samples as rows.
%
%   F = HIST_FEATURE_MAP(X, ORDER, PERIOD) sets the sampling: ORDER, a whole
%   number from 0 to 1000 (default 2), and PERIOD L, positive and finite
%   (default 0.5); [] takes the default. On values in (0, 1], the defaults
%   approximate 2xy/(x+y) within 0.015 (about 0.004 root mean square);
%   ORDER 1 within 0.1, ORDER 3 (PERIOD 0.4 to 0.5) within 0.013.
%
%   The numbers, for feature f (rows (2*ORDER+1)*(f-1) + 1 to
%   (2*ORDER+1)*f) and a value x > 0, r = sqrt(x), t = L * log(x):
%
%       c0 = sqrt(L);  cj = sqrt(2 * L / cosh(pi * j * L))
%       C1 = cos(t);  S1 = sin(t);  for j > 1:
%       Cj = C(j-1) * C1 - S(j-1) * S1;  Sj = S(j-1) * C1 + C(j-1) * S1
%       c0 * r, then for j = 1..ORDER:  (cj * r) * Cj,  (cj * r) * Sj
%
%   (Cj and Sj are cos(j*t) and sin(j*t) by angle addition, one cos and one
%   sin per value), each evaluated left to right as written, in double,
%   with the C library's sqrt, log, cos, sin and cosh; x = 0 gives
%   2*ORDER + 1 zeros. The same m-code gives the same bits on the same C
%   library.
%
%   X must be a real double matrix, full or sparse, whose values are finite
%   and 0 or more; a sparse X gives a sparse F, read and written in place:
%   its time and size grow with X's stored values, and F stores no number
%   that is exactly zero (a stored 0, or sin(0) at x = 1). A full X gives a
%   full F with every element written. Errors have identifiers
%   mextoolbox:hist_feature_map:* ('value' names the first negative, NaN or
%   infinite value with its sample and feature).
%
%   Example:
%       X = rand(32, 500); X = X ./ sum(X, 1);       % 500 histograms
%       F = hist_feature_map(X);                     % 160-by-500
%       A = zeros(5);                                % the exact kernel:
%       for i = 1:5, for j = 1:5
%         A(i, j) = sum(2 * X(:, i) .* X(:, j) ./ (X(:, i) + X(:, j)));
%       end, end
%       max(max(abs(F(:, 1:5)' * F(:, 1:5) - A)))     % about 0.01
%
%   See also HIST_KERNEL, LRK_HIST_FIT, HIST_GAMMA.

%   Compiled module: this file holds its help text and the tests that
%   Octave's test runs (the %! lines); the module file built beside it
%   takes its place on the path.
error('mextoolbox:hist_feature_map:notBuilt', ...
      'hist_feature_map is not built: run build_toolbox in MATLAB or Octave, or install the Octave package with pkg install.');

%!function F = plain_map(X, order, L)
%! % The documented formula, value by value.
%! [d, n] = size(X);
%! w = 2 * order + 1;
%! F = zeros(w * d, n);
%! c = zeros(1, order + 1);
%! c(1) = sqrt(L);
%! for j = 1:order
%!   c(j + 1) = sqrt(2 * L / cosh(pi * j * L));
%! end
%! for i = 1:n
%!   for f = 1:d
%!     x = X(f, i);
%!     if x ~= 0
%!       r = sqrt(x);
%!       F(w * (f - 1) + 1, i) = c(1) * r;
%!       t = L * log(x);
%!       C1 = cos(t); S1 = sin(t); C = C1; S = S1;
%!       for j = 1:order
%!         if j > 1
%!           next_C = C * C1 - S * S1;
%!           S = S * C1 + C * S1;
%!           C = next_C;
%!         end
%!         F(w * (f - 1) + 2 * j, i) = (c(j + 1) * r) * C;
%!         F(w * (f - 1) + 2 * j + 1, i) = (c(j + 1) * r) * S;
%!       end
%!     end
%!   end
%! end
%!endfunction

%!test
%! % The bits of the documented formula, full and sparse, at several orders and periods.
%! X = rand(7, 9) .^ 3;
%! X(rand(7, 9) < 0.3) = 0;
%! X(2, 3) = 1; X(4, 4) = 1e-300; X(5, 5) = 1e300;
%! for setting = {{2, 0.5}, {0, 0.5}, {1, 0.8}, {3, 0.4}, {12, 0.25}}
%!   [order, L] = setting{1}{:};
%!   expected = plain_map(X, order, L);
%!   F = hist_feature_map(X, order, L);
%!   assert(typecast(F(:), 'uint64'), typecast(expected(:), 'uint64'));
%!   S = hist_feature_map(sparse(X), order, L);
%!   assert(issparse(S));
%!   assert(typecast(full(S(:)), 'uint64'), typecast(expected(:) + 0, 'uint64'));
%!   assert(nnz(S), nnz(expected));
%! end
%! assert(hist_feature_map(X), plain_map(X, 2, 0.5));
%! assert(hist_feature_map(X, [], []), plain_map(X, 2, 0.5));

%!test
%! % Dot products approximate the additive chi-square kernel; a sample with itself gives its sum.
%! X = rand(20, 6); X = X ./ sum(X, 1);
%! F = hist_feature_map(X, 3, 0.45);
%! A = zeros(6);
%! for i = 1:6
%!   for j = 1:6
%!     A(i, j) = sum(2 * X(:, i) .* X(:, j) ./ (X(:, i) + X(:, j)));
%!   end
%! end
%! assert(F' * F, A, 0.02);
%! assert(size(hist_feature_map(sparse(10, 3))), [50 3]);
%! assert(nnz(hist_feature_map(sparse(10, 3))), 0);

%!error <X\(2, 1\) is -1 \(sample 1, feature 2\): histogram values should be finite and 0 or more\.> hist_feature_map([1; -1])
%!error <X\(1, 2\) is NaN> hist_feature_map(sparse([1 NaN]))
%!error <order should be one whole number from 0 to 1000> hist_feature_map(rand(3), 1.5)
%!error <period should be one positive finite number> hist_feature_map(rand(3), 2, 0)
%!error <hist_feature_map returns one output> [a, b] = hist_feature_map(rand(3))
