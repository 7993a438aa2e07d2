function varargout = ipArrayPlus(varargin)
%IPARRAYPLUS  Add a single array to another in place.
%   IPARRAYPLUS(A, B) changes A to A + B in A's own storage, without a copy
%   and without an output. A is an M-by-N real single array (further
%   dimensions count as columns) and B a real single array with M rows and N
%   columns counted the same way. Each sum is rounded to single; elements are
%   visited once, in storage order, and B is read from its own storage at
%   every step: IPARRAYPLUS(A, A) doubles A. An empty A is left alone and B
%   is not read.
%
%   Errors: any number of inputs other than two ('2 input arguments
%   required.'), a requested output ('0 output arguments required.'), B with
%   other than M rows ('argument number 2 should have M rows.') or N columns
%   ('argument number 2 should have N columns.'), A or B not real, dense and
%   single, and A with 2^31 elements or more. A rejected call leaves A as it
%   was.
%
%   The change reaches every variable that shares A's storage, in MATLAB as
%   in GNU Octave: Y = A (or placing A in a cell or struct, or passing it to
%   a function) makes a copy that shares A's storage until one of the two is
%   changed. In Octave these expressions of a single array B also share B's
%   storage, so that ipArrayPlus(A, ...) after A = <expression> changes B:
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
%       ipArrayPlus(A, ...);
%
%   and to keep the old values in another variable, copy them the same way
%   (Y = A + 0) rather than with Y = A.
%
%   A that Octave keeps as a diagonal matrix has no storage the update could
%   change, and only the native Octave build (.oct) can refuse it ('A is a
%   diagonal matrix, ...'; make it full first: A = full(A)). Through Octave's
%   MEX interface (.mex) the module is handed a full temporary copy that it
%   cannot tell from A's own storage: the call is accepted and changes nothing
%   (A = eye(2, 'single'); ipArrayPlus(A, ...) leaves A as it was).
%
%   ipArrayPlus runs on the calling thread alone and ignores MEXTOOLBOX_THREADS.
%
%   Example:
%       A = single(magic(3));
%       ipArrayPlus(A, single(eye(3)));   % A is now magic(3) + eye(3)
%
%   See also IPSCALARPLUS, IPOUTERPLUS, IPOUTERMINUS.

%   Compiled module: this file holds its help text and the tests that
%   Octave's test runs (the %! lines); the module file built beside it
%   takes its place on the path.
error('mextoolbox:ipArrayPlus:notBuilt', ...
      'ipArrayPlus is not built: run build_toolbox in MATLAB or Octave, or install the Octave package with pkg install.');

%!test
%! A = single(magic(3));
%! ipArrayPlus(A, single(eye(3)));
%! assert(A, single(magic(3) + eye(3)));

%!test
%! % Sums rounded to single, B read in storage order; ipArrayPlus(A, A) doubles A.
%! A = single(rand(4, 3)); B = single(rand(2, 6));
%! R = A + reshape(B, 4, 3);
%! ipArrayPlus(A, reshape(B, 4, 3));
%! assert(typecast(A(:), 'uint32'), typecast(R(:), 'uint32'));
%! ipArrayPlus(A, A);
%! assert(A, 2 * R);

%!error <0 output arguments required\.> y = ipArrayPlus(single(1), single(1))
%!error <argument number 2 should have 2 rows\.> ipArrayPlus(single(ones(2, 3)), single(ones(3, 2)))
%!error <argument number 2 should have 3 columns\.> ipArrayPlus(single(ones(2, 3)), single(ones(2, 4)))
%!error <B should be a real dense single array\.> ipArrayPlus(single(ones(2, 3)), ones(2, 3))

%!demo
%! demo_inplace
