function varargout = pixelGraph(varargin)
%PIXELGRAPH  Affinity graph of a colour image as a sparse matrix.
%
%   W = PIXELGRAPH(IMAGE, RADIUS) returns the n-by-n sparse affinity matrix
%   of IMAGE, n being its number of pixels: W(p+1, q+1) is the weight of the
%   pair of pixels p and q that PIXELAFFINITY returns, so W has the bits of
%
%       [i, j, w] = pixelAffinity(IMAGE, RADIUS);
%       W = sparse(i + 1, j + 1, w, n, n);
%
%   with the same images, classes and layouts, the same windows, and the
%   same rules: pairs whose weight underflows to 0, and pairs with a NaN or
%   infinite pixel, are not stored. W is symmetric with an empty diagonal;
%   its columns are built directly, without a sort of the triplets.
%
%   [N, d] = PIXELGRAPH(IMAGE, RADIUS, 'normalized') returns the normalised
%   affinity and the degrees
%
%       d(c) = sum of column c of W, added in increasing row order,
%       N(r, c) = W(r, c) * (s(r) * s(c)),  s = 1 ./ sqrt(d),
%
%   so that ISSYMMETRIC(N) holds bit for bit (s(r)*s(c) and s(c)*s(r) round
%   alike). A pixel with no neighbour (a one-pixel image, RADIUS 0, or a
%   pixel with a NaN colour) has d = 0 and s = Inf; its row and column of W
%   are empty, so those of N stay empty and Inf never meets a value. A
%   product that underflows to 0 is not stored, as in sparse().
%   [W, d] = PIXELGRAPH(IMAGE, RADIUS) gives the degrees of W too.
%
%   RADIUS is truncated toward zero; 0 or less links no pixel (an n-by-n
%   matrix with no stored value, d all 0). Windows reach at most 27320 grid
%   steps: beyond that every weight underflows. Nothing is printed.
%
%   IMAGE must be real and dense, of class double, single or any integer
%   class, with 3*L*M < 2^31 (3*H*W for an H-by-W-by-3 image); see
%   PIXELAFFINITY for how its shape sets the grid. RADIUS must be a finite
%   double from -2147483648 to 2147483647. With MEXTOOLBOX_THREADS set,
%   columns are filled by several threads with the same bits.
%
%   Example:
%       img = uint8(rand(24, 32, 3) * 255);          % or imread of a photo
%       [N, d] = pixelGraph(img, 2, 'normalized');
%       fprintf('%d pixels, %d stored values, symmetric: %d\n', ...
%               size(N, 1), nnz(N), issymmetric(N));
%
%   See also PIXELAFFINITY, DEMO_AFFINITY.

%   Compiled module: this file holds its help text and the tests that
%   Octave's test runs (the %! lines); the module file built beside it
%   takes its place on the path.
error('mextoolbox:pixelGraph:notBuilt', ...
      'pixelGraph is not built: run build_toolbox in MATLAB or Octave, or install the Octave package with pkg install.');

%!function W = from_triplets(img, r, n)
%!  [~, i, j, w] = evalc('pixelAffinity(img, r)');
%!  W = sparse(i + 1, j + 1, w, n, n);
%!endfunction

%!function same = same_sparse(A, B)
%!  [ia, ja, va] = find(A);
%!  [ib, jb, vb] = find(B);
%!  same = issparse(A) && issparse(B) && isequal(size(A), size(B)) && ...
%!         isequal(ia, ib) && isequal(ja, jb) && isequal(typecast(va, 'uint64'), typecast(vb, 'uint64'));
%!endfunction

%!test
%! % W and N against the triplets and the m-code formulas, bit for bit: square,
%! % non-square, uint8, NaN-pixel and one-pixel images.
%! rand('seed', 7);
%! nan_img = rand(5, 7, 3) * 255; nan_img(2, 3, 1) = NaN;
%! images = {rand(6, 6, 3) * 255, uint8(rand(5, 8, 3) * 255), nan_img, rand(1, 1, 3), rand(4, 12) * 255};
%! for k = 1:numel(images)
%!   img = images{k};
%!   if ndims(img) == 3, n = size(img, 1) * size(img, 2); else, n = size(img, 1) * floor(size(img, 2) / 3); end
%!   for r = [0 1 2]
%!     W = from_triplets(img, r, n);
%!     assert(same_sparse(pixelGraph(img, r), W));
%!     [N, d] = pixelGraph(img, r, 'normalized');
%!     d0 = full(sum(W, 1))';
%!     assert(isequal(typecast(d, 'uint64'), typecast(d0, 'uint64')));
%!     s = 1 ./ sqrt(d0);
%!     [i, j, w] = find(W);
%!     assert(same_sparse(N, sparse(i, j, w .* (s(i) .* s(j)), n, n)));
%!     assert(issymmetric(N));
%!   end
%! end

%!test
%! % A pixel with no neighbour: degree 0, an empty column of N.
%! img = rand(3, 3, 3) * 255; img(2, 2, 3) = NaN;
%! [N, d] = pixelGraph(img, 1, 'normalized');
%! assert(d(5), 0);
%! assert(nnz(N(:, 5)), 0);
%! assert(nnz(N(5, :)), 0);
%! assert(all(isfinite(nonzeros(N))));

%!error <pixelGraph needs at least 2 inputs: image and radius\.> pixelGraph(rand(2, 2, 3))
%!error <form should be 'normalized'\.> pixelGraph(rand(2, 2, 3), 1, 'laplacian')
%!error <image should be a real dense numeric array: double, single or an integer class\.> pixelGraph(true(2, 2, 3), 1)
%!error <pixelGraph returns at most two outputs\.> [A, B, C] = pixelGraph(rand(2, 2, 3), 1)
