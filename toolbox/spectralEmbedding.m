function varargout = spectralEmbedding(varargin)
%SPECTRALEMBEDDING  Leading eigenpairs of a sparse symmetric matrix, fast for pixel graphs.
%
%   [V, LAMBDA] = SPECTRALEMBEDDING(N, K) returns the K largest eigenvalues
%   LAMBDA (descending, K-by-1) of the sparse symmetric matrix N and their
%   eigenvectors, the orthonormal columns of V (n-by-K). Every pair meets
%
%       norm(N*V(:,q) - LAMBDA(q)*V(:,q)) / norm(V(:,q)) <= Tolerance,
%
%   checked on the returned vectors themselves (their product with N is
%   rotated along with them, so it differs from N*V by rounding alone); when
%   that cannot be reached within 'MaxIterations', the call fails with the
%   identifier mextoolbox:spectralEmbedding:notConverged and returns nothing.
%
%   [V, LAMBDA, RESIDUAL, PRODUCTS] = SPECTRALEMBEDDING(...) also returns each
%   pair's relative residual as above (K-by-1) and the number of matrix-vector
%   products taken on N itself (a product with a block of b vectors counts b).
%
%   Options, as name-value pairs (names in any case):
%     'Tolerance'      the bound on the relative residual, above 0 and below 1;
%                      default 1e-4.
%     'MaxIterations'  the most steps (smoothing or filter) on N itself;
%                      default 300.
%     'ImageSize'      [H, W] when N links the pixels of an H-by-W image, pixel
%                      (r, c) being row and column r + (c-1)*H of N (the order of
%                      pixelAffinity and pixelGraph). Then the start comes from
%                      coarser graphs (below), which is what makes it fast.
%
%   Method. Chebyshev-filtered subspace iteration with Rayleigh-Ritz on a
%   block of b = K + max(4, floor(K/2)) vectors (at most n): a polynomial in N
%   damps the eigenvalues below a cut (the block's lowest Ritz value, or
%   Tolerance/2 below the K-th when that is lower), and a small dense
%   eigenproblem (Jacobi rotations) turns the block into Ritz vectors.
%   With 'ImageSize', the pixels are merged 2-by-2, level after level, into
%   coarser graphs P'*N*P (P's columns hold w/norm(w) over each merged group,
%   with w = abs(N*ones(n,1)), which follows the top eigenvector's shape) down
%   to about a hundred nodes; that level is solved densely and each finer one
%   starts from the coarser one's vectors interpolated by P. Interpolation
%   errs mostly in rough directions, which a product with N damps at once, so
%   each level first takes smoothing steps (the block replaced by N times
%   itself, then made orthonormal and rotated), while each still cuts the
%   residual by a tenth, and only then filter steps. Without it, the
%   start block is drawn from the toolbox's SplitMix64 generator with seed 1
%   (uniform in [-0.5, 0.5), row by row). Matrices of at most 120 rows are
%   solved densely.
%
%   Like any iterative solver it can miss a leading eigenvalue whose
%   eigenvector its start block nearly lacks, and return the next one in its
%   place with a residual that meets the tolerance: a second eigenvalue 1 of a
%   part of the image cut off from the rest (pixelSegments on an 18-by-11
%   picture at tolerance 5e-3 returned 0.99999 and 0.96309 where eig gives 1,
%   1, 0.9635), or any leading value when 'ImageSize' is not the image's
%   [H, W]. A lower tolerance makes such a miss rarer, not impossible.
%
%   The result is the same to the bit on every run, and with any number of
%   threads (MEXTOOLBOX_THREADS): products are computed row by row in the
%   stored order and sums over rows in fixed chunks added in order. Each
%   column of V is signed so that its entry of largest magnitude (the first,
%   if several) is positive.
%
%   N must be real, sparse, double, square, finite and symmetric to the bit
%   (pixelGraph(IMAGE, R, 'normalized') gives such a matrix; for one that is
%   symmetric only up to rounding pass (N + N')/2). K is a whole number from 0
%   to n. Errors carry the identifiers mextoolbox:spectralEmbedding:REASON
%   (nargin, nargout, class, size, value, memory, notConverged).
%
%   Example:
%       img = imread(fullfile(fileparts(which('demo_affinity')), 'coffee.png'));
%       N = pixelGraph(img, 3, 'normalized');            % symmetric to the bit
%       [V, lambda] = spectralEmbedding(N, 6, 'ImageSize', [size(img, 1), size(img, 2)]);
%       imagesc(reshape(V(:, 2), size(img, 1), size(img, 2))); axis image
%
%   See also PIXELSEGMENTS, PIXELAFFINITY, EIGS.

%   Compiled module: this file holds its help text and the tests that
%   Octave's test runs (the %! lines); the module file built beside it
%   takes its place on the path.
error('mextoolbox:spectralEmbedding:notBuilt', ...
      'spectralEmbedding is not built: run build_toolbox in MATLAB or Octave, or install the Octave package with pkg install.');

%!function check_pairs(N, V, lambda, residual, tolerance)
%! % Residuals as stated, orthonormal columns, descending values, the top of eig's.
%! k = numel(lambda);
%! R = sqrt(sum((N * V - V * diag(lambda)) .^ 2, 1))';
%! assert(max(R) <= tolerance * (1 + 1e-6));
%! assert(residual, R, 1e-12);
%! assert(norm(V' * V - eye(k)) < 1e-12);
%! assert(all(diff(lambda) <= 0));
%! % An eigenvalue lies within the residual of each value, up to eig's own rounding.
%! e = sort(eig(full(N)), 'descend');
%! slack = 10 * numel(e) * eps(max(abs(e)));
%! for q = 1:k
%!   assert(min(abs(e - lambda(q))) <= residual(q) * (1 + 1e-6) + slack);
%! end

%!test
%! % Three paths: dense (n <= 120), a generic matrix from the generator's start,
%! % and a pixel graph from its coarser graphs.
%! x = 0.37 * (1:60)';
%! small = sparse(toeplitz([2, -1, zeros(1, 58)]) + diag(mod(x, 1)));
%! [V, lambda, residual] = spectralEmbedding(small, 5);
%! check_pairs(small, V, lambda, residual, 1e-4);
%! assert(lambda, sort(eig(full(small)), 'descend')(1:5), 1e-10);
%! rand('seed', 3);
%! R = sprand(400, 400, 0.02);
%! generic = R + R' + spdiags(linspace(0, 4, 400)', 0, 400, 400);
%! [V, lambda, residual] = spectralEmbedding(generic, 4, 'Tolerance', 1e-8);
%! check_pairs(generic, V, lambda, residual, 1e-8);
%! assert(lambda, sort(eig(full(generic)), 'descend')(1:4), 1e-6);
%! [c, r] = meshgrid(1:30, 1:24);
%! img = cat(3, 100 + 3 * r, 120 + 2 * c, 90 + r + c);
%! img(5:15, 8:20, :) = 40;
%! N = pixelGraph(img, 2, 'normalized');
%! [V, lambda, residual] = spectralEmbedding(N, 4, 'ImageSize', [24 30], 'Tolerance', 1e-6);
%! check_pairs(N, V, lambda, residual, 1e-6);
%! % A smooth picture's graph of 126 rows from the generator's block: its filtered
%! % blocks are ill conditioned enough to need a third pass to come out orthonormal.
%! [c, r] = meshgrid(1:7, 1:18);
%! N = pixelGraph(cat(3, 100 + 3 * r, 120 + 2 * c, 90 + r + c), 3, 'normalized');
%! [V, lambda, residual] = spectralEmbedding(N, 6);
%! check_pairs(N, V, lambda, residual, 1e-4);

%!test
%! % The same bits on two runs and with threads; signs fixed by the largest entry.
%! [c, r] = meshgrid(1:26, 1:20);
%! img = cat(3, 100 + 3 * r, 120 + 2 * c, 90 + r + c);
%! img(3:12, 5:16, 2) = 200;
%! N = pixelGraph(img, 2, 'normalized');
%! [V1, l1] = spectralEmbedding(N, 3, 'ImageSize', [20 26]);
%! [V2, l2] = spectralEmbedding(N, 3, 'ImageSize', [20 26]);
%! old = getenv('MEXTOOLBOX_THREADS');
%! setenv('MEXTOOLBOX_THREADS', '3');
%! [V3, l3] = spectralEmbedding(N, 3, 'ImageSize', [20 26]);
%! setenv('MEXTOOLBOX_THREADS', old);
%! assert(isequal(V1, V2, V3) && isequal(l1, l2, l3));
%! for q = 1:3
%!   [~, at] = max(abs(V1(:, q)));
%!   assert(V1(at, q) > 0);
%! end

%!test
%! % Refusals, with the reason in the identifier; an unconverged solve is an error.
%! S = sparse([2 1 0; 1 2 0; 0 0 1]);
%! cases = {{{full(S), 1}, 'class'}, {{sparse([1 2; 3 4]), 1}, 'value'}, {{S, 4}, 'value'}, ...
%!          {{S, 1.5}, 'value'}, {{sparse(2, 3), 1}, 'size'}, {{S, 1, 'Tolerance'}, 'value'}, ...
%!          {{S, 1, 'Tolerance', 0}, 'value'}, {{S, 1, 'Colour', 2}, 'value'}, ...
%!          {{S, 1, 'ImageSize', [2 2]}, 'size'}, {{S, 1, 'MaxIterations', 0.5}, 'value'}, ...
%!          {{sparse([1 NaN; NaN 1]), 1}, 'value'}, {{S}, 'nargin'}};
%! for q = 1:numel(cases)
%!   try
%!     spectralEmbedding(cases{q}{1}{:});
%!     error('not refused: case %d', q);
%!   catch err
%!     assert(err.identifier, ['mextoolbox:spectralEmbedding:' cases{q}{2}]);
%!   end
%! end
%! % A matrix that is not symmetric is named so, unless it holds NaN or Inf, which
%! % are named first wherever they stand.
%! matrices = {sparse([1 2; 0 1]), sparse([1 0; 2 1]), sparse([1 2; 3 NaN])};
%! for q = 1:numel(matrices)
%!   try
%!     spectralEmbedding(matrices{q}, 1);
%!     error('not refused: matrix %d', q);
%!   catch err
%!     assert(err.identifier, 'mextoolbox:spectralEmbedding:value');
%!     names_nan = ~isempty(strfind(err.message, 'NaN'));
%!     names_symmetry = ~isempty(strfind(err.message, 'symmetric'));
%!     assert([names_nan, names_symmetry], [q == 3, q < 3]);
%!   end
%! end
%! rand('seed', 5);
%! R = sprand(2000, 2000, 0.005);
%! try
%!   spectralEmbedding(R + R', 6, 'Tolerance', 1e-12, 'MaxIterations', 1);
%!   error('an unconverged solve returned');
%! catch err
%!   assert(err.identifier, 'mextoolbox:spectralEmbedding:notConverged');
%! end
