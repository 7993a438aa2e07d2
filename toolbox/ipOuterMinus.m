function varargout = ipOuterMinus(varargin)
%IPOUTERMINUS  Subtract the outer product x*x' from a single matrix in place.
%   IPOUTERMINUS(A, X) changes A to A - X*X' in A's own storage, without a
%   copy and without an output. A is an M-by-N real single array with no more
%   columns than rows (further dimensions count as columns); X is an M-by-1
%   real single column:
%
%       A(j,i) = A(j,i) - X(i)*X(j)   for every column i, then every row j.
%
%   Each product X(i)*X(j) is rounded to single before it is subtracted; the
%   result is the same to the bit as that plain loop, and a symmetric A stays
%   exactly symmetric. X is read from its own storage at every step, so an X
%   that shares storage with A sees the elements already updated. An empty A
%   is left alone and X is not read.
%
%   Errors: any number of inputs other than two ('2 input arguments
%   required.'), a requested output ('0 output arguments required.'), X with
%   other than M rows ('argument number 2 should have M rows.') or other than
%   1 column ('argument number 2 should have 1 columns.'), A or X not real,
%   dense and single, a non-empty A with more columns than rows, and A with
%   2^31 elements or more. A rejected call leaves A as it was.
%
%   The change reaches every variable that shares A's storage, in MATLAB as
%   in GNU Octave: Y = A (or placing A in a cell or struct, or passing it to
%   a function) makes a copy that shares A's storage until one of the two is
%   changed. In Octave these expressions of a single array B also share B's
%   storage, so that ipOuterMinus(A, ...) after A = <expression> changes B:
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
%       ipOuterMinus(A, ...);
%
%   and to keep the old values in another variable, copy them the same way
%   (Y = A + 0) rather than with Y = A.
%
%   A that Octave keeps as a diagonal matrix has no storage the update could
%   change, and only the native Octave build (.oct) can refuse it ('A is a
%   diagonal matrix, ...'; make it full first: A = full(A)). Through Octave's
%   MEX interface (.mex) the module is handed a full temporary copy that it
%   cannot tell from A's own storage: the call is accepted and changes nothing
%   (A = eye(2, 'single'); ipOuterMinus(A, ...) leaves A as it was).
%
%   ipOuterMinus runs on the calling thread alone and ignores MEXTOOLBOX_THREADS.
%
%   Example:
%       A = single(10 * ones(3, 2));
%       ipOuterMinus(A, single([1; 2; 3]));   % A is now [9 8; 8 6; 7 4]
%
%   See also IPOUTERPLUS, IPARRAYPLUS, IPSCALARPLUS.

%   Compiled module: this file holds its help text and the tests that
%   Octave's test runs (the %! lines); the module file built beside it
%   takes its place on the path.
error('mextoolbox:ipOuterMinus:notBuilt', ...
      'ipOuterMinus is not built: run build_toolbox in MATLAB or Octave, or install the Octave package with pkg install.');

%!test
%! A = single(10 * ones(3, 2));
%! ipOuterMinus(A, single([1; 2; 3]));
%! assert(A, single([9 8; 8 6; 7 4]));

%!test
%! % Bit for bit the plain loop in single; a symmetric A stays exactly symmetric.
%! B = single(rand(5)); A = B + B'; x = single(rand(5, 1));
%! R = A + 0;
%! for i = 1:5
%!   for j = 1:5
%!     R(j, i) = R(j, i) - x(i) * x(j);
%!   end
%! end
%! ipOuterMinus(A, x);
%! assert(typecast(A(:), 'uint32'), typecast(R(:), 'uint32'));
%! assert(A, A');

%!error <0 output arguments required\.> y = ipOuterMinus(single(1), single(1))
%!error <argument number 2 should have 2 rows\.> ipOuterMinus(single(ones(2, 1)), single([1 2]))
%!error <argument number 2 should have 1 columns\.> ipOuterMinus(single(ones(2, 1)), single([1 2; 3 4]))
%!error <A should have no more columns than rows\.> ipOuterMinus(single([1 2]), single(1))

%!demo
%! demo_inplace
