function varargout = dotscale(varargin)
%DOTSCALE  Scales the rows of a matrix by row-wise dot products.
%   D = DOTSCALE(A, B, C) takes three double arrays and returns the M-by-N
%   double matrix
%
%       D(i,j) = C(i,j) * s(i),   s(i) = sum_k A(i,k) * B(i,k),
%
%   where M-by-N is the shape of C (N the product of its trailing dimensions)
%   and A and B are read in storage order with that shape, so they need as
%   many elements as C but may have another shape. Each dot product is summed
%   in column order in double, with no compensation: [1e16 1 -1e16] times
%   [1 1 1] gives 0. Nothing is special-cased: an infinite s scales to
%   infinities (NaN where C is 0 or NaN), a NaN in A or B makes its row NaN.
%
%   A, B and C must be dense and double; for complex inputs the real parts are
%   used. Inputs after the third are ignored. A 32-bit Windows build of the
%   same computation is shipped as dotprobe.mexw32.
%
%   dotscale runs on the calling thread alone and ignores MEXTOOLBOX_THREADS.
%
%   Example:
%       X = rand(5, 3); W = rand(5, 3);
%       D = dotscale(X, W, X);   % each row of X times its dot product with that row of W
%
%   See also DOTSCALE_TYPED, L2UNIT.

%   Compiled module: this file holds its help text and the tests that
%   Octave's test runs (the %! lines); the module file built beside it
%   takes its place on the path.
error('mextoolbox:dotscale:notBuilt', ...
      'dotscale is not built: run build_toolbox in MATLAB or Octave, or install the Octave package with pkg install.');

%!test
%! % Dot products summed in column order without compensation.
%! assert(dotscale([1e16 1 -1e16], [1 1 1], [1 1 1]), [0 0 0]);
%! assert(dotscale([1 2; 3 4], [5 6; 7 8], [1 1; 2 2]), [17 17; 106 106]);

%!test
%! % Bit for bit the plain loop; A and B are read in storage order with C's shape.
%! A = randn(4, 6); B = randn(8, 3); C = randn(4, 6);
%! D = dotscale(A, B, C);
%! Bs = reshape(B, 4, 6);
%! R = zeros(4, 6);
%! for i = 1:4
%!   s = 0;
%!   for k = 1:6
%!     s = s + A(i, k) * Bs(i, k);
%!   end
%!   R(i, :) = C(i, :) * s;
%! end
%! assert(typecast(D(:), 'uint64'), typecast(R(:), 'uint64'));

%!error <dotscale needs at least 3 inputs: A, B and C\.> dotscale(1, 1)
%!error <A should be a dense double array\.> dotscale(single(1), 1, 1)
%!error <A should have at least 3 elements, as many as C\.> dotscale([1 2], [1 2 3], [1 2 3])
%!error <dotscale returns one output\.> [D, extra] = dotscale(1, 1, 1)

%!demo
%! demo_rowwise
