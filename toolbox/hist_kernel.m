%HIST_KERNEL  Chi-square kernel matrix of a set of samples.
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
%   X must be real, dense and double, with at most 46340 columns and fewer
%   than 2^31 elements; with no columns the result is 0-by-0, whatever the
%   number of rows.
%
%   Example:
%       X = rand(16, 5); X = X ./ sum(X);   % five normalised histograms
%       K = hist_kernel(X, 1);
%
%   See also LRK_HIST, LRK_HIST_PAIR.

%   Compiled module: this file holds its help text only.
error('hist_kernel: the compiled module is not on the path; build the toolbox first.');
