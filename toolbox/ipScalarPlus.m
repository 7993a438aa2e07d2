function varargout = ipScalarPlus(varargin)
%IPSCALARPLUS  Add a scalar to every element of a single array in place.
%   IPSCALARPLUS(A, C) changes A to A + C(1) in A's own storage, without a
%   copy and without an output. A is a real single array of any size; C is a
%   real single array of which only the first value in storage order is
%   used. Each sum is rounded to single; elements are visited once, in
%   storage order, and C(1) is read from its own storage at every step: with
%   IPSCALARPLUS(A, A), A(1) doubles first and every later element receives
%   that doubled value. An empty A is left alone and C is not read.
%
%   Errors: any number of inputs other than two ('2 input arguments
%   required.'), a requested output ('0 output arguments required.'), A or C
%   not real, dense and single, an empty C while A has elements, and A with
%   2^31 elements or more. A rejected call leaves A as it was.
%
%   The change reaches every variable that shares A's storage, in MATLAB as
%   in GNU Octave: Y = A (or placing A in a cell or struct, or passing it to
%   a function) makes a copy that shares A's storage until one of the two is
%   changed. In Octave these expressions of a single array B also share B's
%   storage, so that ipScalarPlus(A, ...) after A = <expression> changes B:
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
%       ipScalarPlus(A, ...);
%
%   and to keep the old values in another variable, copy them the same way
%   (Y = A + 0) rather than with Y = A.
%
%   A that Octave keeps as a diagonal matrix has no storage the update could
%   change, and only the native Octave build (.oct) can refuse it ('A is a
%   diagonal matrix, ...'; make it full first: A = full(A)). Through Octave's
%   MEX interface (.mex) the module is handed a full temporary copy that it
%   cannot tell from A's own storage: the call is accepted and changes nothing
%   (A = eye(2, 'single'); ipScalarPlus(A, ...) leaves A as it was).
%
%   ipScalarPlus runs on the calling thread alone and ignores MEXTOOLBOX_THREADS.
%
%   Example:
%       A = single([1 2; 3 4]);
%       ipScalarPlus(A, single(0.5));   % A is now [1.5 2.5; 3.5 4.5]
%
%   See also IPARRAYPLUS, IPOUTERPLUS, IPOUTERMINUS.

%   Compiled module: this file holds its help text and the tests that
%   Octave's test runs (the %! lines); the module file built beside it
%   takes its place on the path.
error('mextoolbox:ipScalarPlus:notBuilt', ...
      'ipScalarPlus is not built: run build_toolbox in MATLAB or Octave, or install the Octave package with pkg install.');

%!test
%! A = single([1 2; 3 4]);
%! ipScalarPlus(A, single(0.5));
%! assert(A, single([1.5 2.5; 3.5 4.5]));

%!test
%! % C(1) is read at every step: with ipScalarPlus(A, A), A(1) doubles first and
%! % every later element receives the doubled value.
%! A = single([1 2 3]);
%! ipScalarPlus(A, A);
%! assert(A, single([2 4 5]));
%! A = single([1e8 1]);
%! ipScalarPlus(A, single([1 99]));
%! assert(A, single([1e8 + 1, 2]));

%!error <0 output arguments required\.> y = ipScalarPlus(single(1), single(1))
%!error <2 input arguments required\.> ipScalarPlus(single(1))
%!error <c should not be empty\.> ipScalarPlus(single(1), single([]))
%!error <A should be a real dense single array\.> ipScalarPlus(1, single(1))

%!demo
%! demo_inplace
