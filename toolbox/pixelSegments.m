function varargout = pixelSegments(varargin)
%PIXELSEGMENTS  Segments of an image by the spectral method, in one call.
%
%   LABELS = PIXELSEGMENTS(IMAGE, K) splits IMAGE into K segments and returns
%   an H-by-W array of labels 1..K. The steps:
%     1. the normalised affinity graph N of the pixels, windows of half-width
%        'Radius' (pixelGraph(IMAGE, RADIUS, 'normalized'), the graph of
%        pixelAffinity);
%     2. the K leading eigenvectors V of N (spectralEmbedding, with
%        'ImageSize' and 'Tolerance');
%     3. each pixel's row of V scaled to unit length, then K-means with a
%        fixed start: the first centre is the row farthest from the mean of
%        all rows, each next one the row farthest from the centres so far
%        (the first such row on ties); Lloyd steps until no label changes
%        (at most 100). A centre left without rows takes the row farthest
%        from it among the rows whose centre keeps another.
%   Labels are numbered in the order the segments first appear, column by
%   column. Every sum is taken in a fixed order (over a row's components in
%   order; over rows in fixed blocks of 2048 rows, added in block order), so
%   the same image and options give the same labels and V on every run and
%   at any MEXTOOLBOX_THREADS count (see mextoolbox_threads).
%
%   [LABELS, V] = PIXELSEGMENTS(...) also returns the embedding V (H*W-by-K,
%   pixel r + (c-1)*H in row r + (c-1)*H), before the row scaling.
%
%   Options, as name-value pairs:
%     'Radius'     window half-width of the graph; default 3.
%     'Tolerance'  relative residual of the eigenvectors (see
%                  spectralEmbedding); default 5e-3. A photo's leading
%                  eigenvalues lie closer together than that, so the bound
%                  alone does not fix V; what it does is how near the top of
%                  that cluster V ends. At 1e-2 the segments of the demo's photo
%                  cut across the cup and saucer, which at 5e-3 they follow;
%                  1e-2 takes about half the time on a 512-by-512 photo.
%
%   IMAGE is an H-by-W-by-3 colour image or an H-by-W grey one (read as three
%   equal channels), as imread gives it: uint8 taken as it is, uint16 scaled
%   by 255/65535, single or double taken to lie in [0, 1] and scaled by 255.
%   Other classes, values outside [0, 1] (NaN included) in a single or
%   double image, and other shapes are refused with a message saying what
%   was expected (identifiers mextoolbox:pixelSegments:class, :size, :value).
%   Other errors: :nargin, :nargout, :memory (the whole job is checked
%   against the memory left before it starts) and :notConverged (the
%   embedding did not reach the tolerance).
%
%   Example:
%       img = imread(fullfile(fileparts(which('demo_affinity')), 'coffee.png'));
%       labels = pixelSegments(img, 6);
%       image(labels); colormap(lines(6)); axis image
%
%   See also SPECTRALEMBEDDING, PIXELAFFINITY, DEMO_AFFINITY.

%   Compiled module: this file holds its help text and the tests that
%   Octave's test runs (the %! lines); the module file built beside it
%   takes its place on the path.
error('mextoolbox:pixelSegments:notBuilt', ...
      'pixelSegments is not built: run build_toolbox in MATLAB or Octave, or install the Octave package with pkg install.');

%!shared img
%! img = uint8(zeros(12, 16, 3));
%! img(:, 1:8, 1) = 200;
%! img(:, 9:16, 3) = 180;
%! img(1:6, :, 2) = 90;

%!test
%! % Four flat quadrants give four segments, numbered by first appearance.
%! labels = pixelSegments(img, 4, 'Radius', 2);
%! assert(size(labels), [12 16]);
%! expected = [ones(6, 8), 3 * ones(6, 8); 2 * ones(6, 8), 4 * ones(6, 8)];
%! assert(labels, expected);

%!test
%! % The same labels and embedding on two runs; grey, uint16 and [0, 1] images.
%! [a, Va] = pixelSegments(img, 3);
%! [b, Vb] = pixelSegments(img, 3);
%! assert(isequal(a, b) && isequal(Va, Vb));
%! assert(pixelSegments(double(img) / 255, 3), pixelSegments(uint16(double(img) * 257), 3));
%! grey = pixelSegments(img(:, :, 1), 2);
%! assert(grey, [ones(12, 8), 2 * ones(12, 8)]);

%!test
%! % Refusals name what was expected.
%! cases = {{rand(4, 4, 2), 2, 'size'}, {int16(img), 2, 'class'}, {double(img), 2, 'value'}, ...
%!          {[0.5 NaN; 0 1], 2, 'value'}, {img, 0, 'value'}, {img, 193, 'value'}, {logical(img), 2, 'class'}};
%! for q = 1:numel(cases)
%!   try
%!     pixelSegments(cases{q}{1}, cases{q}{2});
%!     error('not refused: case %d', q);
%!   catch err
%!     assert(err.identifier, ['mextoolbox:pixelSegments:' cases{q}{3}]);
%!   end
%! end
