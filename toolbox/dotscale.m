%DOTSCALE  Scales the rows of a matrix by row-wise dot products.
%   D = DOTSCALE(A, B, C) takes three double arrays and returns the M-by-N
%   double matrix
%
%       D(i,j) = C(i,j) * s(i),   s(i) = sum_k A(i,k) * B(i,k),
%
%   where M-by-N is the shape of C (N the product of its trailing dimensions)
%   and A and B are read in storage order with that shape, so they need as
%   many elements as C but may have another shape. Each dot product is summed
%   in column order in double, with no compensation: [1e16 1 -1e16] times
%   [1 1 1] gives 0. Nothing is special-cased: an infinite s scales to
%   infinities (NaN where C is 0 or NaN), a NaN in A or B makes its row NaN.
%
%   A, B and C must be dense and double; for complex inputs the real parts are
%   used. Inputs after the third are ignored. A 32-bit Windows build of the
%   same computation is shipped as dotprobe.mexw32.
%
%   Example:
%       D = dotscale(X, W, X);   % each row of X times its dot product with that row of W
%
%   See also DOTSCALE_TYPED, L2UNIT.

%   Compiled module: this file holds its help text only.
error('dotscale: the compiled module is not on the path; build the toolbox first.');
