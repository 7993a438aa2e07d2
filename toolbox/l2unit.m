%L2UNIT  Scales every row of a matrix to unit Euclidean norm.
%   Y = L2UNIT(X) takes a double array X, handled as an M-by-N matrix with N the
%   product of its trailing dimensions, and returns the M-by-N double matrix
%
%       Y(i,j) = X(i,j) * r(i),   r(i) = 1 / sqrt(sum_j X(i,j)^2),
%
%   the sum taken in column order in double, the result multiplied by the
%   reciprocal rather than divided by the norm (so L2UNIT(49) is 1 - 2^-53).
%   Nothing is special-cased: a row of zeros gives NaN, a row whose sum of
%   squares overflows gives zeros (NaN where an element is infinite), and a NaN
%   makes its whole row NaN.
%
%   X must be dense and double, with fewer than 2^31 elements; for complex X the
%   real part is used. Inputs after the first are ignored.
%
%   Example:
%       Y = l2unit([3 4; 5 12]);   % rows [3 4] * (1/5) and [5 12] * (1/13)
%
%   See also L2UNIT_TYPED, DOTSCALE.

%   Compiled module: this file holds its help text only.
error('l2unit: the compiled module is not on the path; build the toolbox first.');
