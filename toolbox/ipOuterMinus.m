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
%   The change reaches every variable that shares A's storage. In GNU Octave
%   (7) that is the variable passed in, the caller's variable when A is a
%   function's argument, any copy made by B = A (or placed in a cell or
%   struct) since A was last modified, and the parent of A when A was taken
%   as a contiguous slice such as P(:, 2:3). A copy that has been modified
%   since has storage of its own and keeps its values. Make a copy that
%   shares nothing, e.g. B = A + 0, before the call to keep the old values.
%
%   Example:
%       A = single(10 * ones(3, 2));
%       ipOuterMinus(A, single([1; 2; 3]));   % A is now [9 8; 8 6; 7 4]
%
%   See also IPOUTERPLUS, IPARRAYPLUS, IPSCALARPLUS.

%   Compiled module: this file holds its help text only.
error('ipOuterMinus: the compiled module is not on the path; build the toolbox first.');
