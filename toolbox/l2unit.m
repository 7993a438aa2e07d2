function varargout = l2unit(varargin)
%L2UNIT  Scales every row of a matrix to unit Euclidean norm.
%   Y = L2UNIT(X) takes a double array X, handled as an M-by-N matrix with N the
%   product of its trailing dimensions, and returns the M-by-N double matrix
%
%       Y(i,j) = X(i,j) * r(i),   r(i) = 1 / sqrt(sum_j X(i,j)^2),
%
%   the sum taken in column order in double, the result multiplied by the
%   reciprocal rather than divided by the norm (so L2UNIT(49) is 1 - 2^-53).
%   Nothing is special-cased: a row of zeros gives NaN, a row whose sum of
%   squares overflows gives zeros (NaN where an element is infinite), and a NaN
%   makes its whole row NaN.
%
%   X must be dense and double, with fewer than 2^31 elements; for complex X the
%   real part is used. Inputs after the first are ignored.
%
%   l2unit runs on the calling thread alone and ignores MEXTOOLBOX_THREADS.
%
%   Example:
%       Y = l2unit([3 4; 5 12]);   % rows [3 4] * (1/5) and [5 12] * (1/13)
%
%   See also L2UNIT_TYPED, DOTSCALE.

%   Compiled module: this file holds its help text and the tests that
%   Octave's test runs (the %! lines); the module file built beside it
%   takes its place on the path.
error('mextoolbox:l2unit:notBuilt', ...
      'l2unit is not built: run build_toolbox in MATLAB or Octave, or install the Octave package with pkg install.');

%!test
%! % Multiplied by the reciprocal of the norm, not divided by it.
%! assert(l2unit(49), 1 - 2^-53);
%! assert(l2unit(3), 1);
%! assert(l2unit([0 0]), [NaN NaN]);
%! assert(l2unit([1e200 1e200]), [0 0]);

%!test
%! % Bit for bit the plain loop; a 3-D array gives an M-by-N result.
%! X = randn(5, 3, 2);
%! Y = l2unit(X);
%! M = reshape(X, 5, 6);
%! R = zeros(5, 6);
%! for i = 1:5
%!   s = 0;
%!   for j = 1:6
%!     s = s + M(i, j) * M(i, j);
%!   end
%!   R(i, :) = M(i, :) * (1 / sqrt(s));
%! end
%! assert(typecast(Y(:), 'uint64'), typecast(R(:), 'uint64'));

%!error <l2unit needs at least 1 input: X\.> l2unit()
%!error <X should be a dense double array\.> l2unit(single(1))
%!error <X should be a dense double array\.> l2unit(sparse([1 2]))
%!error <l2unit returns one output\.> [Y, extra] = l2unit(1)

%!demo
%! demo_rowwise
