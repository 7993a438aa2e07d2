function varargout = l2unit_typed(varargin)
%L2UNIT_TYPED  Row L2 normalisation in the precision of the input.
%   Y = L2UNIT_TYPED(X) is L2UNIT for a double or single array X: the result
%   has the class of X, and for single X the sum of squares is accumulated in
%   single, the norm and its reciprocal are taken in double and the reciprocal
%   is rounded to single before the rows are multiplied by it. So
%   L2UNIT_TYPED(single(41)) is single(1 - 2^-24), and a single row whose sum
%   of squares exceeds the single range, such as [2^64 1], gives zeros.
%
%   X must be dense, double or single, with fewer than 2^31 elements; an array
%   of three or more dimensions gives an M-by-N result, N the product of the
%   trailing dimensions. For complex X the real part is used.
%
%   l2unit_typed runs on the calling thread alone and ignores MEXTOOLBOX_THREADS.
%
%   Example:
%       Y = l2unit_typed(single(rand(1000, 16)));   % single, rows of norm 1
%
%   See also L2UNIT, DOTSCALE_TYPED.

%   Compiled module: this file holds its help text and the tests that
%   Octave's test runs (the %! lines); the module file built beside it
%   takes its place on the path.
error('mextoolbox:l2unit_typed:notBuilt', ...
      'l2unit_typed is not built: run build_toolbox in MATLAB or Octave, or install the Octave package with pkg install.');

%!test
%! assert(l2unit_typed(single(41)), single(1 - 2^-24));
%! assert(l2unit_typed(single([2^64 1])), single([0 0]));
%! assert(l2unit_typed(49), 1 - 2^-53);

%!test
%! % Single rows: sum of squares in single, norm and reciprocal in double, the
%! % reciprocal rounded to single, bit for bit.
%! X = single(randn(6, 5));
%! Y = l2unit_typed(X);
%! R = zeros(6, 5, 'single');
%! for i = 1:6
%!   s = single(0);
%!   for j = 1:5
%!     s = s + X(i, j) * X(i, j);
%!   end
%!   R(i, :) = X(i, :) * single(1 / sqrt(double(s)));
%! end
%! assert(class(Y), 'single');
%! assert(typecast(Y(:), 'uint32'), typecast(R(:), 'uint32'));

%!error <l2unit_typed needs at least 1 input: X\.> l2unit_typed()
%!error <X should be a dense double or single array\.> l2unit_typed(int8([1 2]))
%!error <l2unit_typed returns one output\.> [Y, extra] = l2unit_typed(1)

%!demo
%! demo_rowwise
