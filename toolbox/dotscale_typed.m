function varargout = dotscale_typed(varargin)
%DOTSCALE_TYPED  Row-dot scaling in the precision of the inputs.
%   D = DOTSCALE_TYPED(A, B, C) is DOTSCALE for double or single inputs: the
%   class of A decides the precision of the dot products, the products and the
%   result, and B and C must be of the same class as A. For single inputs the
%   dot products are accumulated in single, so [2^24 1 -2^24] times [1 1 1]
%   gives 0 in single and 1 in double.
%
%   A, B and C must be dense, all double or all single; C's shape decides the
%   M-by-N result and A and B need at least as many elements. For complex
%   inputs the real parts are used.
%
%   dotscale_typed runs on the calling thread alone and ignores MEXTOOLBOX_THREADS.
%
%   Example:
%       A = single(rand(4, 3)); B = single(rand(4, 3)); C = single(ones(4, 3));
%       D = dotscale_typed(A, B, C);   % single: row i of C times dot(A(i,:), B(i,:))
%
%   See also DOTSCALE, L2UNIT_TYPED.

%   Compiled module: this file holds its help text and the tests that
%   Octave's test runs (the %! lines); the module file built beside it
%   takes its place on the path.
error('mextoolbox:dotscale_typed:notBuilt', ...
      'dotscale_typed is not built: run build_toolbox in MATLAB or Octave, or install the Octave package with pkg install.');

%!test
%! % Single inputs sum in single: 2^24 + 1 rounds back to 2^24.
%! assert(dotscale_typed(single([2^24 1 -2^24]), single([1 1 1]), single([1 1 1])), single([0 0 0]));
%! assert(dotscale_typed([2^24 1 -2^24], [1 1 1], [1 1 1]), [1 1 1]);

%!test
%! % Bit for bit the plain loop in single.
%! A = single(randn(5, 4)); B = single(randn(5, 4)); C = single(randn(5, 4));
%! D = dotscale_typed(A, B, C);
%! R = zeros(5, 4, 'single');
%! for i = 1:5
%!   s = single(0);
%!   for k = 1:4
%!     s = s + A(i, k) * B(i, k);
%!   end
%!   R(i, :) = C(i, :) * s;
%! end
%! assert(class(D), 'single');
%! assert(typecast(D(:), 'uint32'), typecast(R(:), 'uint32'));

%!error <dotscale_typed needs at least 3 inputs: A, B and C\.> dotscale_typed(1, 1)
%!error <A should be a dense double or single array\.> dotscale_typed(int32(1), int32(1), int32(1))
%!error <B should be a dense single array, like A\.> dotscale_typed(single(1), 1, single(1))
%!error <dotscale_typed returns one output\.> [D, extra] = dotscale_typed(1, 1, 1)

%!demo
%! demo_rowwise
