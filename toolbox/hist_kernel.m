%HIST_KERNEL  Chi-square kernel matrix of a set of samples, or between two sets.
%   K = HIST_KERNEL(X, GAMMA) takes a d-by-n double matrix X with one sample
%   (typically a histogram) per column and returns the n-by-n matrix
%
%       K(i,j) = exp(-GAMMA * D(x_i, x_j)),
%       D(x, y) = sum_f (x_f - y_f)^2 / (x_f + y_f),
%
%   where a feature whose two values sum to zero divides by 1 instead. The
%   diagonal is exactly 1 and K is exactly symmetric. Only the first element
%   of GAMMA is used; no range is imposed on it. Features are not checked for
%   being non-negative: a negative sum gives a negative term.
%
%   K = HIST_KERNEL(X, GAMMA, Y) takes a second d-by-m double matrix Y and
%   returns the n-by-m matrix with K(i,j) = exp(-GAMMA * D(x_i, y_j)): the
%   kernel between training samples X and new samples Y. Each entry has
%   exactly the bits of the two-input form's entry for the same pair, and
%   HIST_KERNEL(X, GAMMA, X) equals HIST_KERNEL(X, GAMMA), unit diagonal
%   included.
%
%   X must be real, dense and double, with fewer than 2^31 elements and, in
%   the two-input form, at most 46340 columns; with no columns the two-input
%   result is 0-by-0, whatever the number of rows. Y must be real, dense and
%   double, with as many rows as X and fewer than 2^31 elements.
%
%   Example:
%       X = rand(16, 5); X = X ./ sum(X);   % five normalised histograms
%       K = hist_kernel(X, 1);
%       Y = rand(16, 3); Y = Y ./ sum(Y);   % three new ones
%       Ktest = hist_kernel(X, 1, Y);       % 5-by-3
%
%   See also LRK_HIST, LRK_HIST_PAIR.

%   Compiled module: this file holds its help text only.
error('hist_kernel: the compiled module is not on the path; build the toolbox first.');
