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
%   The change reaches every variable that shares A's storage. In GNU Octave
%   (7) that is the variable passed in, the caller's variable when A is a
%   function's argument, any copy made by B = A (or placed in a cell or
%   struct) since A was last modified, and the parent of A when A was taken
%   as a contiguous slice such as P(:, 2:3). A copy that has been modified
%   since has storage of its own and keeps its values. Make a copy that
%   shares nothing, e.g. B = A + 0, before the call to keep the old values.
%
%   Example:
%       A = single([1 2; 3 4]);
%       ipScalarPlus(A, single(0.5));   % A is now [1.5 2.5; 3.5 4.5]
%
%   See also IPARRAYPLUS, IPOUTERPLUS, IPOUTERMINUS.

%   Compiled module: this file holds its help text only.
error('ipScalarPlus: the compiled module is not on the path; build the toolbox first.');
