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
%   The change reaches every variable that shares A's storage. In GNU Octave
%   (7) that is the variable passed in, the caller's variable when A is a
%   function's argument, any copy made by B = A (or placed in a cell or
%   struct) since A was last modified, and the parent of A when A was taken
%   as a contiguous slice such as P(:, 2:3). A copy that has been modified
%   since has storage of its own and keeps its values. Make a copy that
%   shares nothing, e.g. C = A + 0, before the call to keep the old values.
%
%   Example:
%       A = single(magic(3));
%       ipArrayPlus(A, single(eye(3)));   % A is now magic(3) + eye(3)
%
%   See also IPSCALARPLUS, IPOUTERPLUS, IPOUTERMINUS.

%   Compiled module: this file holds its help text only.
error('ipArrayPlus: the compiled module is not on the path; build the toolbox first.');
