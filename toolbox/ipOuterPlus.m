function varargout = ipOuterPlus(varargin)
%IPOUTERPLUS  Add the outer product x*x' to a single matrix in place.
%   IPOUTERPLUS(A, X) changes A to A + X(:)*X(:)' in A's own storage, without
%   a copy and without an output. A is an M-by-N real single array (further
%   dimensions count as columns); X is a real single array of any shape whose
%   first max(M, N) values in storage order are used, so a row and a column
%   vector serve alike and extra values are ignored:
%
%       A(j,i) = A(j,i) + X(i)*X(j)   for every column i, then every row j.
%
%   Each product X(i)*X(j) is rounded to single before it is added; the
%   result is the same to the bit as that plain loop, and a symmetric A stays
%   exactly symmetric. X is read from its own storage at every step, so an X
%   that shares storage with A sees the elements already updated. An empty A
%   is left alone and X is not read.
%
%   Requesting an output is an error ('0 output arguments required.'), as is
%   any number of inputs other than two. A and X must be real, dense and
%   single; X needs at least max(M, N) values; A must have fewer than 2^31
%   elements. A rejected call leaves A as it was.
%
%   The change reaches every variable that shares A's storage, in MATLAB as
%   in GNU Octave: Y = A (or placing A in a cell or struct, or passing it to
%   a function) makes a copy that shares A's storage until one of the two is
%   changed. In Octave these expressions of a single array B also share B's
%   storage, so that ipOuterPlus(A, ...) after A = <expression> changes B:
%
%       B   single(B)   +B   real(B)   conj(B)   full(B)   [B]
%       reshape(B, ...)   B(:)   B(:, :)   B(1:end)   squeeze(B)
%       permute(B, [1 2])   and contiguous slices such as B(:, 2:3)
%
%   while B + 0, -B, B.', abs(B) and slices such as B(2:3, :) make storage
%   of their own. full(D) of a diagonal matrix D (eye(n, 'single'),
%   diag(v)) is a full copy that Octave keeps inside D: while D lives, the
%   change shows in full(D) too. To be sure that the array you pass shares
%   storage with no other variable, give it storage of its own just before
%   the call:
%
%       A = A + 0;          % a new array; every earlier copy keeps the old one
%       ipOuterPlus(A, ...);
%
%   and to keep the old values in another variable, copy them the same way
%   (Y = A + 0) rather than with Y = A.
%
%   A that Octave keeps as a diagonal matrix has no storage the update could
%   change, and only the native Octave build (.oct) can refuse it ('A is a
%   diagonal matrix, ...'; make it full first: A = full(A)). Through Octave's
%   MEX interface (.mex) the module is handed a full temporary copy that it
%   cannot tell from A's own storage: the call is accepted and changes nothing
%   (A = eye(2, 'single'); ipOuterPlus(A, ...) leaves A as it was).
%
%   ipOuterPlus runs on the calling thread alone and ignores MEXTOOLBOX_THREADS.
%
%   Example:
%       A = single([1 2 3; 4 5 6]);
%       ipOuterPlus(A, single([1 2 3]));   % A is now [2 4 6; 6 9 12]
%
%   See also IPOUTERMINUS, IPARRAYPLUS, IPSCALARPLUS.

%   Compiled module: this file holds its help text and the tests that
%   Octave's test runs (the %! lines); the module file built beside it
%   takes its place on the path.
error('mextoolbox:ipOuterPlus:notBuilt', ...
      'ipOuterPlus is not built: run build_toolbox in MATLAB or Octave, or install the Octave package with pkg install.');

%!test
%! A = single([1 2 3; 4 5 6]);
%! ipOuterPlus(A, single([1 2 3]));
%! assert(A, single([2 4 6; 6 9 12]));

%!test
%! % Bit for bit the plain loop in single; a copy made by Y = A changes too.
%! A = single(rand(6, 4)); x = single(rand(6, 1));
%! R = A + 0;
%! for i = 1:4
%!   for j = 1:6
%!     R(j, i) = R(j, i) + x(i) * x(j);
%!   end
%! end
%! old = double(A); Y = A; own = A + 0;
%! ipOuterPlus(A, x);
%! assert(typecast(A(:), 'uint32'), typecast(R(:), 'uint32'));
%! assert(Y, A);
%! assert(double(own), old);

%!error <0 output arguments required\.> y = ipOuterPlus(single(1), single(1))
%!error <2 input arguments required\.> ipOuterPlus(single(1))
%!error <x should have at least 3 elements\.> ipOuterPlus(single(ones(3)), single([1 2]))
%!error <A should be a real dense single array\.> ipOuterPlus([1 2; 3 4], single([1 2]))

%!test
%! % A rejected call leaves A as it was.
%! A = single([1 2; 3 4]);
%! try
%!   ipOuterPlus(A, [1 2]);
%! catch
%! end
%! assert(A, single([1 2; 3 4]));

%!demo
%! demo_inplace
