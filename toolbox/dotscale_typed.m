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
%   Example:
%       D = dotscale_typed(single(A), single(B), single(C));
%
%   See also DOTSCALE, L2UNIT_TYPED.

%   Compiled module: this file holds its help text only.
error('dotscale_typed: the compiled module is not on the path; build the toolbox first.');
