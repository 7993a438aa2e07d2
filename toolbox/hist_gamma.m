function varargout = hist_gamma(varargin)
%HIST_GAMMA  Kernel parameter from the data: 1 / the mean chi-square distance.
%   GAMMA = HIST_GAMMA(X) takes a d-by-n double matrix X with one sample per
%   column and returns 1 / the mean chi-square distance over the pairs of
%   distinct columns i < j, the usual choice of GAMMA for HIST_KERNEL,
%   LRK_HIST and LRK_HIST_FIT when the data give no better one.
%
%   The distances are HIST_DISTANCE's, from the kernels' own code. The mean
%   is summed in a fixed order: for each column i, its distances to columns
%   i+1, ..., n in that order, then those column sums in column order;
%   then divided once by the number of pairs, n(n-1)/2. The result does not
%   depend on the machine's vector path.
%
%   Above 2000 columns, 2000 evenly spaced columns are used: column
%   1 + floor(t * (n-1) / 1999) for t = 0, ..., 1999 (the first and the
%   last among them), so the result is deterministic and takes the time of
%   2000 columns, whatever n.
%
%   X must be a real double matrix, full or sparse (read where it is stored,
%   with exactly the result of full() of it), with at least 2 columns; a full
%   X must have fewer than 2^31 elements, a sparse one fewer than 2^31 rows
%   and columns. Its values must be finite and 0 or more, as histograms'
%   are: the values of the columns used are checked (only the stored ones
%   of a sparse X), and the first negative, NaN or infinite one is named
%   with its sample and feature (mextoolbox:hist_gamma:value). GAMMA is Inf when all the
%   columns used are equal. Errors have identifiers mextoolbox:hist_gamma:*.
%
%   Example:
%       X = rand(32, 1000); X = X ./ sum(X, 1);
%       gamma = hist_gamma(X);
%       model = lrk_hist_fit(X, gamma, 0, 100);
%
%   See also HIST_DISTANCE, HIST_KERNEL, LRK_HIST_FIT.

%   Compiled module: this file holds its help text and the tests that
%   Octave's test runs (the %! lines); the module file built beside it
%   takes its place on the path.
error('mextoolbox:hist_gamma:notBuilt', ...
      'hist_gamma is not built: run build_toolbox in MATLAB or Octave, or install the Octave package with pkg install.');

%!test
%! % Three samples: distances 2, 1 and 1 (pairs 1-2, 1-3, 2-3), mean 4/3.
%! assert(hist_gamma([1 0 0; 0 1 0]), 0.75);

%!test
%! % 1 / the mean of the distances of the pairs i < j, summed column by column.
%! X = rand(6, 9);
%! D = hist_distance(X);
%! total = 0;
%! for i = 1:9
%!   column = 0;
%!   for j = i+1:9
%!     column = column + D(j, i);
%!   end
%!   total = total + column;
%! end
%! assert(hist_gamma(X), 1 / (total / 36));

%!test
%! % A sparse X gives the result of full() of it.
%! S = sprand(50, 30, 0.1);
%! assert(typecast(hist_gamma(S), 'uint64'), typecast(hist_gamma(full(S)), 'uint64'));

%!error <X has 1 column; a mean distance needs at least 2\.> hist_gamma(rand(3, 1))
%!error <X\(2, 3\) is -0\.5 \(sample 3, feature 2\): histogram values should be finite and 0 or more\.> hist_gamma([1 1 1; 1 1 -0.5])
%!error <X\(1, 2\) is NaN> hist_gamma(sparse([1 NaN 1]))
%!error <X\(1, 3001\) is Inf \(sample 3001, feature 1\)> hist_gamma([ones(1, 3000), Inf])
%!error <hist_gamma returns one output\.> [g, extra] = hist_gamma(rand(3))
