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
%   The change reaches every variable that shares A's storage. In GNU Octave
%   (7) that is the variable passed in, the caller's variable when A is a
%   function's argument, any copy made by B = A (or placed in a cell or
%   struct) since A was last modified, and the parent of A when A was taken
%   as a contiguous slice such as P(:, 2:3). A copy that has been modified
%   since has storage of its own and keeps its values. Make a copy that
%   shares nothing, e.g. B = A + 0, before the call to keep the old values.
%
%   Example:
%       A = single([1 2 3; 4 5 6]);
%       ipOuterPlus(A, single([1 2 3]));   % A is now [2 4 6; 6 9 12]
%
%   See also IPOUTERMINUS, IPARRAYPLUS, IPSCALARPLUS.

%   Compiled module: this file holds its help text only.
error('ipOuterPlus: the compiled module is not on the path; build the toolbox first.');
