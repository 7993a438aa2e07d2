function varargout = pixelAffinity(varargin)
%PIXELAFFINITY  Affinity graph of a colour image as sparse triplets.
%
%   [I, J, W] = PIXELAFFINITY(IMAGE, RADIUS) links every pixel with every
%   other pixel of the square window of half-width RADIUS around it and
%   returns one row per kept ordered pair: I and J are the 0-based indices of
%   the two pixels, W the weight
%
%       W = exp(-sum_t (f_t(p) - f_t(q))^2),
%       f(p) = [0.05*c1, 0.05*c2, 0.05*c3, 0.001*row, 0.001*col],
%
%   with the five components summed in that order. Which pixels are
%   neighbours depends on the shape of IMAGE:
%
%   - H-by-W-by-3 (a colour image as imread gives it, any H and W): read in
%     its own layout. Grid rows and columns are the image's rows and columns
%     (row is 0 to H-1, col 0 to W-1), and a pixel's index is row + col*H,
%     its 0-based column-major position in one colour plane.
%   - any other shape, M-by-N (N counting every dimension after the first):
%     the colours are three planes laid out one after another, each of
%     L = floor(N / 3) rows by M columns stored column by column, so the
%     grid has L rows and M columns, a pixel's index is row + col*L, and
%     values past the first 3*L*M are not read. An H-by-W-by-3 image laid
%     out as reshape(IMAGE, W, 3*H) gives the same graph; for a square image
%     (M-by-3M) it is the image's own layout.
%
%   Windows are clipped at the border. Pairs whose weight underflows to 0, and
%   pairs with a NaN pixel, are left out; every kept pair appears in both
%   orders with the same weight. Triplets come in order of the first pixel
%   (grid row by grid row, ascending grid column), then of the second in the
%   same order. RADIUS is truncated toward zero; 0 or less gives 0-by-1
%   outputs (and reads no pixel). Windows reach at most 27320 grid steps:
%   beyond that the position term alone makes every weight 0. Each call
%   prints two progress lines. With MEXTOOLBOX_THREADS set (a count or
%   'auto'), the pairs are split over threads by blocks of pixels, with the
%   same triplets at any count; graphs of fewer than 131072 window pairs
%   stay on the calling thread.
%
%   IMAGE must be real and dense, of class double, single or any integer
%   class, with 3*L*M < 2^31 (3*H*W for an H-by-W-by-3 image). Values are
%   used as they are, converted to double exactly (64-bit integers past 2^53
%   round as double() rounds them), so PIXELAFFINITY(imread(F), R) gives the
%   bits of PIXELAFFINITY(double(imread(F)), R). RADIUS must be a finite
%   double from -2147483648 to 2147483647; the graph may hold at most
%   2147483647 triplets. Up to three outputs may be asked.
%
%   Example:
%       img = uint8(rand(24, 32, 3) * 255);          % or imread of a photo
%       [i, j, w] = pixelAffinity(img, 2);
%       W = sparse(i + 1, j + 1, w, 24 * 32, 24 * 32);   % symmetric, zero diagonal
%
%   See also PIXELGRAPH, DEMO_AFFINITY.

%   Compiled module: this file holds its help text and the tests that
%   Octave's test runs (the %! lines); the module file built beside it
%   takes its place on the path.
error('mextoolbox:pixelAffinity:notBuilt', ...
      'pixelAffinity is not built: run build_toolbox in MATLAB or Octave, or install the Octave package with pkg install.');

%!test
%! % Flat 2-by-2 image: twelve triplets in order; straight and diagonal steps.
%! [~, i, j, w] = evalc('pixelAffinity(repmat(10, 2, 2, 3), 1)');
%! assert(i', [0 0 0 2 2 2 1 1 1 3 3 3]);
%! assert(j', [2 1 3 0 1 3 0 2 3 0 2 1]);
%! st = exp(-(0.001 * 0.001));
%! dg = exp(-(0.001 * 0.001 + 0.001 * 0.001));
%! assert(typecast(w, 'uint64'), typecast([st st dg st dg st st dg st dg st st]', 'uint64'));

%!test
%! % Colour terms first, then grid row and column, summed in that order.
%! img = reshape(0:11, 2, 2, 3);
%! [~, i, j, w] = evalc('pixelAffinity(img, 1)');
%! f = @(p) [0.05 * img(p + 1), 0.05 * img(p + 5), 0.05 * img(p + 9), ...
%!           0.001 * mod(p, 2), 0.001 * floor(p / 2)];
%! for k = 1:numel(w)
%!   d = f(i(k)) - f(j(k));
%!   s = 0;
%!   for t = 1:5
%!     s = s + d(t) * d(t);
%!   end
%!   assert(typecast(w(k), 'uint64'), typecast(exp(-s), 'uint64'));
%! end

%!test
%! % Each call prints two progress lines; RADIUS 0 gives no pairs.
%! [text, i, j, w] = evalc('pixelAffinity(rand(3, 3, 3), 0)');
%! assert(text, sprintf('getting feature...\n computing Graph Laplacian...\n'));
%! assert(size(i), [0 1]);

%!error <pixelAffinity needs at least 2 inputs: image and radius\.> pixelAffinity(rand(2, 2, 3))
%!test
%! % A non-square H-by-W-by-3 image is read in its own layout: every triplet at
%! % radius 1 joins 8-neighbours (index row + col*H), and uint8 gives double's bits.
%! img = uint8(reshape(mod((1:4*6*3) * 37, 256), 4, 6, 3));
%! [~, i, j, w] = evalc('pixelAffinity(img, 1)');
%! assert(all(abs(mod(i, 4) - mod(j, 4)) <= 1 & abs(floor(i / 4) - floor(j / 4)) <= 1));
%! assert(numel(i), 4 * 6 * 8 - 2 * (3 * 4 + 3 * 6) + 4);
%! [~, i2, j2, w2] = evalc('pixelAffinity(double(img), 1)');
%! assert(isequal(i, i2) && isequal(j, j2) && isequal(typecast(w, 'uint64'), typecast(w2, 'uint64')));

%!error <image should be a real dense numeric array: double, single or an integer class\.> pixelAffinity(true(2, 2, 3), 1)
%!error <radius should be a finite number from -2147483648 to 2147483647\.> pixelAffinity(rand(2, 2, 3), NaN)
%!error <pixelAffinity returns at most three outputs\.> [I, J, W, extra] = pixelAffinity(rand(2, 2, 3), 1)

%!demo
%! demo_affinity(fullfile(tempdir, 'demo_affinity.png'));
