function varargout = hist_distance(varargin)
%HIST_DISTANCE  Chi-square distance matrix of a set of samples, or between two sets.
%   D = HIST_DISTANCE(X) takes a d-by-n double matrix X with one sample
%   (typically a histogram) per column and returns the n-by-n matrix
%
%       D(i,j) = sum_f (x_if - x_jf)^2 / (x_if + x_jf),
%
%   where a feature whose two values sum to zero divides by 1 instead, the
%   terms summed in feature order. The diagonal is exactly 0 and D is
%   exactly symmetric. D = HIST_DISTANCE(X, Y) takes a second d-by-m double
%   matrix Y and returns the n-by-m distances between the columns of X and
%   those of Y, every entry computed (also where Y holds X's samples).
%
%   These are the distances HIST_KERNEL computes, on the same code: for any
%   GAMMA, exp((-GAMMA) * D) has the bits of HIST_KERNEL(X, GAMMA) off the
%   diagonal, and those of HIST_KERNEL(X, GAMMA, Y) in the two-input form
%   (except where HIST_KERNEL gives 1 on the diagonal of a Y equal to X,
%   for samples with NaN or infinite features). Unlike -log(HIST_KERNEL(X,
%   1)), the distances stay exact past 745, where exp underflows to 0.
%
%   X and Y must be real double matrices, full or sparse, in any mix, as for
%   HIST_KERNEL: a sparse matrix is read where it is stored, never made full,
%   and gives exactly the bits of full() of it. A full X or Y must have fewer
%   than 2^31 elements, a sparse one fewer than 2^31 rows and columns; in the
%   one-input form X may have at most 46340 columns. D is always full. Errors
%   have identifiers mextoolbox:hist_distance:*.
%
%   Example:
%       X = rand(16, 5); X = X ./ sum(X);   % five normalised histograms
%       D = hist_distance(X);
%       gamma = 1 / mean(D(~eye(5)));        % what HIST_GAMMA computes
%       K = exp(-gamma * D);                 % HIST_KERNEL(X, gamma) off the diagonal
%
%   See also HIST_KERNEL, HIST_GAMMA.

%   Compiled module: this file holds its help text and the tests that
%   Octave's test runs (the %! lines); the module file built beside it
%   takes its place on the path.
error('mextoolbox:hist_distance:notBuilt', ...
      'hist_distance is not built: run build_toolbox in MATLAB or Octave, or install the Octave package with pkg install.');

%!test
%! % Distances through exp are hist_kernel's entries, bit for bit.
%! X = rand(9, 12); X(X < 0.2) = 0; Y = rand(9, 5);
%! D = hist_distance(X);
%! K = hist_kernel(X, 0.8);
%! off = ~eye(12);
%! assert(typecast(exp(-0.8 * D(off)), 'uint64'), typecast(K(off), 'uint64'));
%! assert(diag(D), zeros(12, 1));
%! C = hist_distance(X, Y);
%! assert(typecast(reshape(exp(-0.8 * C), [], 1), 'uint64'), typecast(reshape(hist_kernel(X, 0.8, Y), [], 1), 'uint64'));

%!test
%! % Terms: 1 and -1 give 4; 0 and 0 give 0; 0 and 1000 give 1000.
%! assert(hist_distance([1 -1; 0 0]), [0 4; 4 0]);
%! assert(hist_distance([0; 0], [1000; 0]), 1000);

%!test
%! % Sparse X and Y give the bits of full() in both forms.
%! S = sprand(40, 7, 0.1); T = sprand(40, 3, 0.1);
%! assert(typecast(reshape(hist_distance(S), [], 1), 'uint64'), typecast(reshape(hist_distance(full(S)), [], 1), 'uint64'));
%! assert(typecast(reshape(hist_distance(S, T), [], 1), 'uint64'), typecast(reshape(hist_distance(full(S), full(T)), [], 1), 'uint64'));

%!error <hist_distance needs at least 1 input: X\.> hist_distance()
%!error <X should be a real double array, full or sparse\.> hist_distance(single(rand(2)))
%!error <Y should have 2 rows, as many as X\.> hist_distance(rand(2), rand(3, 2))

%!demo
%! X = rand(16, 6); X = X ./ sum(X);
%! D = hist_distance(X)
%! K = exp(-hist_gamma(X) * D)
