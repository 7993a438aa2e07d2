function varargout = spectralEmbedding(varargin)
%SPECTRALEMBEDDING  Leading eigenpairs of a sparse symmetric matrix, fast for pixel graphs.
%
%   [V, LAMBDA] = SPECTRALEMBEDDING(N, K) returns the K largest eigenvalues
%   LAMBDA (descending, K-by-1) of the sparse symmetric matrix N and their
%   eigenvectors, the orthonormal columns of V (n-by-K). Every pair meets
%
%       norm(N*V(:,q) - LAMBDA(q)*V(:,q)) / norm(V(:,q)) <= Tolerance,
%
%   checked on the returned vectors themselves; when that cannot be reached
%   within 'MaxIterations', the call fails with the identifier
%   mextoolbox:spectralEmbedding:notConverged and returns nothing.
%
%   [V, LAMBDA, RESIDUAL, PRODUCTS] = SPECTRALEMBEDDING(...) also returns each
%   pair's relative residual as above (K-by-1) and the number of matrix-vector
%   products taken on N itself (a product with a block of b vectors counts b).
%
%   Options, as name-value pairs (names in any case):
%     'Tolerance'      the bound on the relative residual, above 0 and below 1;
%                      default 1e-4.
%     'MaxIterations'  the most filter steps on N itself; default 300.
%     'ImageSize'      [H, W] when N links the pixels of an H-by-W image, pixel
%                      (r, c) being row and column r + (c-1)*H of N (the order of
%                      pixelAffinity and pixelGraph). Then the start comes from
%                      coarser graphs (below), which is what makes it fast.
%
%   Method. Chebyshev-filtered subspace iteration with Rayleigh-Ritz on a
%   block of b = K + max(6, floor(K/2)) vectors (at most n): a polynomial in N
%   damps the eigenvalues below the block's lowest Ritz value, and a small
%   dense eigenproblem (Jacobi rotations) turns the block into Ritz vectors.
%   With 'ImageSize', the pixels are merged 2-by-2, level after level, into
%   coarser graphs P'*N*P (P's columns hold w/norm(w) over each merged group,
%   with w = abs(N*ones(n,1)), which follows the top eigenvector's shape) down
%   to about a hundred nodes; that level is solved densely and each finer one
%   starts from the coarser one's vectors interpolated by P. Without it, the
%   start block is drawn from the toolbox's SplitMix64 generator with seed 1
%   (uniform in [-0.5, 0.5), row by row). Matrices of at most 120 rows are
%   solved densely.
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
%       img = double(imread('coffee.png'));
%       [i, j, w] = pixelAffinity(img, 3);
%       n = size(img, 1) * size(img, 2);
%       W = sparse(i + 1, j + 1, w, n, n);
%       s = 1 ./ sqrt(full(sum(W, 1)))';
%       [r, c, v] = find(W);
%       N = sparse(r, c, v .* (s(r) .* s(c)), n, n);     % symmetric to the bit
%       [V, lambda] = spectralEmbedding(N, 6, 'ImageSize', [size(img, 1), size(img, 2)]);
%       imagesc(reshape(V(:, 2), size(img, 1), size(img, 2))); axis image
%
%   See also PIXELSEGMENTS, PIXELAFFINITY, EIGS.

%   Compiled module: this file holds its help text and the tests that
%   Octave's test runs (the %! lines); the module file built beside it
%   takes its place on the path.
error('mextoolbox:spectralEmbedding:notBuilt', ...
      'spectralEmbedding is not built: run build_toolbox in MATLAB or Octave, or install the Octave package with pkg install.');
