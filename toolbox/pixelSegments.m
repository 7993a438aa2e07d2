function [labels, V] = pixelSegments(image, k, varargin)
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
%        from it.
%   Labels are numbered in the order the segments first appear, column by
%   column. The same image and options give the same labels on every run.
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
%
%   Example:
%       img = imread(fullfile(fileparts(which('demo_affinity')), 'coffee.png'));
%       labels = pixelSegments(img, 6);
%       image(labels); colormap(lines(6)); axis image
%
%   See also SPECTRALEMBEDDING, PIXELAFFINITY, DEMO_AFFINITY.

if nargin < 2
  error('mextoolbox:pixelSegments:nargin', 'pixelSegments needs at least 2 inputs: image and k.');
end
radius = 3;
tolerance = 5e-3;
if mod(numel(varargin), 2) ~= 0
  error('mextoolbox:pixelSegments:value', 'options come in pairs: ''Radius'' or ''Tolerance'', each with its value.');
end
for q = 1:2:numel(varargin)
  name = varargin{q};
  value = varargin{q + 1};
  if ~ischar(name)
    error('mextoolbox:pixelSegments:value', 'option names are ''Radius'' and ''Tolerance'', given as text.');
  end
  if strcmpi(name, 'Radius')
    if ~isnumeric(value) || ~isscalar(value) || ~isreal(value) || ~(value >= 0) || value ~= floor(value) || ~isfinite(value)
      error('mextoolbox:pixelSegments:value', '''Radius'' should be a whole number, 0 or more.');
    end
    radius = double(value);
  elseif strcmpi(name, 'Tolerance')
    if ~isnumeric(value) || ~isscalar(value) || ~isreal(value) || ~(value > 0 && value < 1)
      error('mextoolbox:pixelSegments:value', '''Tolerance'' should be a number above 0 and below 1.');
    end
    tolerance = double(value);
  else
    error('mextoolbox:pixelSegments:value', 'unknown option ''%s'': the options are ''Radius'' and ''Tolerance''.', name);
  end
end

% The image convention: uint8 as it is, uint16 and [0, 1] floating point to 0..255.
dims = size(image);
if ~(numel(dims) == 2 || (numel(dims) == 3 && dims(3) == 3))
  error('mextoolbox:pixelSegments:size', 'image should be H-by-W-by-3 (colour) or H-by-W (grey); it is %s%d.', ...
        sprintf('%d-by-', dims(1:end-1)), dims(end));
end
if issparse(image) || ~isreal(image)
  error('mextoolbox:pixelSegments:class', 'image should be a real dense array of class uint8, uint16, single or double.');
end
if isa(image, 'uint8')
  pixels = image;
elseif isa(image, 'uint16')
  pixels = double(image) * (255 / 65535);
elseif isa(image, 'single') || isa(image, 'double')
  if ~all(image(:) >= 0 & image(:) <= 1)
    error('mextoolbox:pixelSegments:value', ...
          'a %s image should hold values in [0, 1] (as im2double gives them); it holds values outside, or NaN. For values in 0..255 pass uint8(image) or image / 255.', ...
          class(image));
  end
  pixels = double(image) * 255;
else
  error('mextoolbox:pixelSegments:class', 'image should be of class uint8, uint16, single or double; it is %s.', class(image));
end
H = dims(1);
W = dims(2);
if numel(dims) == 2
  pixels = repmat(pixels, [1, 1, 3]);
end
n = H * W;
if ~isnumeric(k) || ~isscalar(k) || ~isreal(k) || ~(k >= 1 && k <= n) || k ~= floor(k)
  error('mextoolbox:pixelSegments:value', 'k should be a whole number from 1 to the number of pixels, %d.', n);
end
k = double(k);

N = pixelGraph(pixels, radius, 'normalized');
V = spectralEmbedding(N, k, 'ImageSize', [H, W], 'Tolerance', tolerance);

% Rows scaled to unit length (a zero row stays zero).
lengths = sqrt(sum(V .* V, 2));
lengths(lengths == 0) = 1;
U = V ./ repmat(lengths, 1, k);

% K-means from the farthest-first start. Squared distances as |u|^2 - 2 u.c + |c|^2.
squared = sum(U .^ 2, 2);
centres = zeros(k, k);
nearest = sum(bsxfun(@minus, U, mean(U, 1)) .^ 2, 2);
[ignored, first] = max(nearest); %#ok<ASGLU>
centres(1, :) = U(first, :);
nearest = sum(bsxfun(@minus, U, centres(1, :)) .^ 2, 2);
for c = 2:k
  [ignored, next] = max(nearest); %#ok<ASGLU>
  centres(c, :) = U(next, :);
  nearest = min(nearest, sum(bsxfun(@minus, U, centres(c, :)) .^ 2, 2));
end
assigned = zeros(n, 1);
for step = 1:100
  distances = bsxfun(@plus, bsxfun(@minus, squared, 2 * (U * centres')), sum(centres .^ 2, 2)');
  previous = assigned;
  [ignored, assigned] = min(distances, [], 2); %#ok<ASGLU>
  counts = accumarray(assigned, 1, [k, 1]);
  for c = find(counts == 0)'
    [ignored, far] = max(distances(:, c)); %#ok<ASGLU>
    assigned(far) = c;
    counts = accumarray(assigned, 1, [k, 1]);
  end
  for d = 1:k
    centres(:, d) = accumarray(assigned, U(:, d), [k, 1]) ./ counts;
  end
  if isequal(assigned, previous)
    break;
  end
end

% Labels in order of first appearance.
[ignored, firstAt] = unique(assigned, 'first'); %#ok<ASGLU>
[ignored, order] = sort(firstAt); %#ok<ASGLU>
rename = zeros(k, 1);
present = unique(assigned);
rename(present(order)) = 1:numel(order);
labels = reshape(rename(assigned), H, W);
end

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
