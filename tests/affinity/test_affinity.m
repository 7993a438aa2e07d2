% pixelAffinity in the real host.
1;

% The plain loop: features of the L x M grid read from three planes, every ordered
% pair of each clipped window in order, kept when exp(-s) > 0. An H x W x 3 image is
% read in its own layout (L = H, M = W); any other shape as M x N with L = N / 3.
function [first, second, weight] = reference_affinity(image, radius)
  if ndims(image) == 3 && size(image, 3) == 3
    L = size(image, 1); M = size(image, 2);
  else
    M = rows(image); L = floor(numel(image) / M / 3);
  end
  image = double(image);
  data = image(:);
  F = zeros(L, M, 5);
  for i = 0:L-1
    for j = 0:M-1
      for p = 0:2
        F(i+1, j+1, p+1) = 0.05 * data(i + (j + p * M) * L + 1);
      end
      F(i+1, j+1, 4) = i * 0.001;
      F(i+1, j+1, 5) = j * 0.001;
    end
  end
  first = []; second = []; weight = [];
  for i = 0:L-1
    for j = 0:M-1
      for i2 = max(0, i - radius):min(i + radius, L - 1)
        for j2 = max(0, j - radius):min(j + radius, M - 1)
          if i2 == i && j2 == j, continue; end
          s = 0;
          for t = 1:5
            d = F(i+1, j+1, t) - F(i2+1, j2+1, t);
            s = s + d * d;
          end
          w = exp(-s);
          if ~(w > 0), continue; end
          first(end+1, 1) = i + j * L;
          second(end+1, 1) = i2 + j2 * L;
          weight(end+1, 1) = w;
        end
      end
    end
  end
end

% The same in the image's own terms, for an H x W x 3 image: pixel (r, c) has the
% colours IMG(r+1, c+1, :) and the index r + c*H.
function [first, second, weight] = image_reference(img, radius)
  [H, W, ~] = size(img);
  img = double(img);
  first = zeros(0, 1); second = first; weight = first;
  for r = 0:H-1
    for c = 0:W-1
      for r2 = max(0, r - radius):min(r + radius, H - 1)
        for c2 = max(0, c - radius):min(c + radius, W - 1)
          if r2 == r && c2 == c, continue; end
          a = [0.05 * squeeze(img(r+1, c+1, :))', r * 0.001, c * 0.001];
          b = [0.05 * squeeze(img(r2+1, c2+1, :))', r2 * 0.001, c2 * 0.001];
          s = 0;
          for t = 1:5
            s = s + (a(t) - b(t)) * (a(t) - b(t));
          end
          w = exp(-s);
          if ~(w > 0), continue; end
          first(end+1, 1) = r + c * H;
          second(end+1, 1) = r2 + c2 * H;
          weight(end+1, 1) = w;
        end
      end
    end
  end
end

function check_against_reference(image, radius)
  [a, b, c] = pixelAffinity(image, radius);
  [ra, rb, rc] = reference_affinity(image, fix(radius));
  if isempty(ra), ra = zeros(0, 1); rb = ra; rc = ra; end
  assert(same_bits(a, ra) && same_bits(b, rb) && same_bits(c, rc));
end

% Flat 2 x 2 image: twelve triplets in order, straight and diagonal steps.
[a, b, c] = pixelAffinity(repmat(10, 2, 2, 3), 1);
assert(isequal(a', [0 0 0 2 2 2 1 1 1 3 3 3]) && isequal(b', [2 1 3 0 1 3 0 2 3 0 2 1]));
st = exp(-(0.001 * 0.001)); dg = exp(-(0.001 * 0.001 + 0.001 * 0.001));
assert(same_bits(c, [st st dg st dg st st dg st dg st st]'));
assert(abs(st - 0.9999990000005) < 1e-15 && abs(dg - 0.999998000002) < 1e-15);

% 2 x 9 holding 0..17 (M = 2, L = 3): 22 triplets; pixel 5 meets 1, 4, 2.
[a, b, c] = pixelAffinity(reshape(0:17, 2, 9), 1);
assert(numel(a) == 22 && isequal(a(end-2:end)', [5 5 5]) && isequal(b(end-2:end)', [1 4 2]));
f5 = [0.25 0.55 0.8500000000000001 0.002 0.001]; f4 = [0.05*4 0.05*10 0.05*16 0.001 0.001];
s = 0; for t = 1:5, s = s + (f5(t) - f4(t))^2; end
assert(same_bits(c(21), exp(-s)));

% Radius: truncated toward zero; none, negative and one-pixel images give 0 x 1.
rand('seed', 3);
img = 255 * rand(4, 5, 3);
for r = [0 -1 -0.5 -2.9]
  [a, b, c] = pixelAffinity(img, r);
  assert(isequal(size(a), [0 1]) && isequal(size(b), [0 1]) && isequal(size(c), [0 1]));
end
[a, b, c] = pixelAffinity([1 2 3], 5);
assert(isempty(a) && isequal(size(c), [0 1]));
% No rows but over 2^30 grid rows and as large a radius: empty at once.
[a, b, c] = pixelAffinity(zeros(0, 2^32 + 3), 1e9);
assert(isequal(size(a), [0 1]) && isequal(size(b), [0 1]) && isequal(size(c), [0 1]));
[a1, b1, c1] = pixelAffinity(img, 2.9); [a2, b2, c2] = pixelAffinity(img, 2);
assert(same_bits(a1, a2) && same_bits(b1, b2) && same_bits(c1, c2));

% A radius covering the image gives the full graph, the same for any larger radius.
[a, b, c] = pixelAffinity(img, 5);
assert(numel(a) == 20 * 19);
[a2, b2, c2] = pixelAffinity(img, 2147483647);
assert(same_bits(a, a2) && same_bits(b, b2) && same_bits(c, c2));

% N not a multiple of 3: the values past three whole planes are never read.
x = 255 * rand(2, 6);
[a, b, c] = pixelAffinity(x, 1);
[a2, b2, c2] = pixelAffinity([x NaN(2, 1)], 1);
assert(same_bits(a, a2) && same_bits(b, b2) && same_bits(c, c2));

% A NaN pixel is in no triplet.
% In a 6 x 5 x 3 image the grid has L = 5 rows and M = 6 columns, and a pixel's index
% is its position within its colour plane.
img2 = 255 * rand(6, 5, 3); img2(4, 3, 2) = NaN;
[a, b] = pixelAffinity(img2, 2);
nan_index = mod(sub2ind(size(img2), 4, 3, 2) - 1, 30);
assert(~isempty(a) && ~any(a == nan_index) && ~any(b == nan_index));

% Pairs whose weight underflows are dropped in both orders: find the border.
weight_for = @(x) exp(-(0 + (0.05 * x)^2 + 0 + 0 + 0 + 0.001^2));
kept = 500; dropped = 600;
while kept + eps(kept) < dropped
  middle = kept + (dropped - kept) / 2;
  if weight_for(middle) > 0, kept = middle; else, dropped = middle; end
end
[a, b, c] = pixelAffinity([0 0 0; kept 0 0], 1);
assert(isequal(a', [0 1]) && isequal(b', [1 0]) && same_bits(c, [1; 1] * weight_for(kept)) && c(1) > 0);
[a, b, c] = pixelAffinity([0 0 0; dropped 0 0], 1);
assert(isempty(a) && isempty(c));

% Bit-exact against the plain loop, values that underflow included.
check_against_reference(255 * rand(7, 5, 3), 2);
check_against_reference(3000 * rand(6, 14), 3);
check_against_reference(255 * rand(1, 12), 10);

% An H x W x 3 image of any listed class, H ~= W, is read in its own layout: the
% plain loop in the image's terms, the plane layout of reshape(IMG, W, 3*H), and the
% module on double(IMG) all give its bits.
classes = {'double', 'single', 'int8', 'uint8', 'int16', 'uint16', 'int32', 'uint32', 'int64', 'uint64'};
shapes = [5 8 1; 8 5 2; 1 7 2; 6 2 3];
for k = 1:numel(classes)
  for s = 1:rows(shapes)
    H = shapes(s, 1); W = shapes(s, 2); radius = shapes(s, 3);
    values = 300 * rand(H, W, 3) - 100;
    if ~any(strcmp(classes{k}, {'double', 'single'})), values = round(values); end
    typed = cast(values, classes{k});
    [a, b, c] = pixelAffinity(typed, radius);
    [ra, rb, rc] = image_reference(typed, radius);
    assert(~isempty(a) && same_bits(a, ra) && same_bits(b, rb) && same_bits(c, rc), ...
           '%s %dx%dx3: not the image read in its own layout', classes{k}, H, W);
    [a2, b2, c2] = pixelAffinity(double(typed), radius);
    assert(same_bits(a, a2) && same_bits(b, b2) && same_bits(c, c2), '%s: not the bits of double(img)', classes{k});
    [a3, b3, c3] = reference_affinity(reshape(double(typed), W, 3 * H), radius);
    assert(same_bits(a, a3) && same_bits(b, b3) && same_bits(c, c3), 'reshape(img, W, 3*H) differs');
  end
end
% 64-bit integers past 2^53 round to the nearest double (a multiple of 256 here) as
% double() rounds them.
big = uint64(2)^60 + uint64(reshape(1:4*3*3, 4, 3, 3) * 20);
[a, b, c] = pixelAffinity(big, 1);
[a2, b2, c2] = pixelAffinity(double(big), 1);
assert(~isempty(a) && same_bits(a, a2) && same_bits(b, b2) && same_bits(c, c2));
[a, b, c] = pixelAffinity(-int64(big), 1);
[a2, b2, c2] = pixelAffinity(-double(big), 1);
assert(~isempty(a) && same_bits(a, a2) && same_bits(b, b2) && same_bits(c, c2));
% Square images and 2-D inputs keep the plane layout's bits.
sq = 255 * rand(6, 6, 3);
[a, b, c] = pixelAffinity(sq, 2);
[a2, b2, c2] = pixelAffinity(reshape(sq, 6, 18), 2);
[ra, rb, rc] = image_reference(sq, 2);
assert(same_bits(a, a2) && same_bits(b, b2) && same_bits(c, c2) && same_bits(c, rc) && same_bits(a, ra));
flat = 255 * rand(4, 15);
[a, b, c] = pixelAffinity(flat, 2);
[ra, rb, rc] = reference_affinity(flat, 2);
assert(same_bits(a, ra) && same_bits(b, rb) && same_bits(c, rc));
% Other 3-D shapes are read as M x N, as before: 4 x 5 x 6 as 4 x 30.
odd = 255 * rand(4, 5, 6);
[a, b, c] = pixelAffinity(odd, 1);
[a2, b2, c2] = pixelAffinity(reshape(odd, 4, 30), 1);
assert(same_bits(a, a2) && same_bits(b, b2) && same_bits(c, c2));

% Exactly the two progress lines, every call, empty results included.
out = evalc('[a, b, c] = pixelAffinity(img, 1);');
assert(strcmp(out, sprintf('getting feature...\n computing Graph Laplacian...\n')));
out = evalc('[a, b, c] = pixelAffinity(img, 0);');
assert(strcmp(out, sprintf('getting feature...\n computing Graph Laplacian...\n')));

% Fewer outputs requested: the ones returned are the same.
[a, b, c] = pixelAffinity(img, 2);
a1 = pixelAffinity(img, 2);
[a2, b2] = pixelAffinity(img, 2);
assert(same_bits(a1, a) && same_bits(a2, a) && same_bits(b2, b));
evalc('pixelAffinity(img, 2); z = ans;');
assert(same_bits(z, a));

% Bad input is rejected with a message, never a crash.
few = 'pixelAffinity needs at least 2 inputs: image and radius.';
notNumeric1 = 'image should be a real dense numeric array: double, single or an integer class.';
notDouble2 = 'radius should be a real dense double array.';
notCount2 = 'radius should be a finite number from -2147483648 to 2147483647.';
bad = {
  few, {}
  few, {img}
  notNumeric1, {img > 100, 1}
  notNumeric1, {char(img), 1}
  notNumeric1, {complex(img(:, :, 1), 1), 1}
  notNumeric1, {complex(single(img), 1), 1}
  notNumeric1, {complex(uint8(img), uint8(1)), 1}
  notNumeric1, {sparse(img(:, :, 1)), 1}
  notNumeric1, {sparse(img(:, :, 1) > 100), 1}
  notNumeric1, {{img}, 1}
  'radius should not be empty.', {img, []}
  notDouble2, {img, single(1)}
  notDouble2, {img, int32(1)}
  notCount2, {img, NaN}
  notCount2, {img, Inf}
  notCount2, {img, -Inf}
  notCount2, {img, 2^31}
  notCount2, {img, -2^31 - 1}
};
for k = 1:rows(bad)
  expect_rejected(bad{k, 1}, 1, 'pixelAffinity', bad{k, 2}{:});
end
err = expect_rejected('pixelAffinity returns at most three outputs.', 4, 'pixelAffinity', img, 1);
assert(strcmp(err.identifier, 'mextoolbox:pixelAffinity:nargout'));
err = expect_rejected(notCount2, 1, 'pixelAffinity', img, NaN);
assert(strcmp(err.identifier, 'mextoolbox:pixelAffinity:value'));

% pixelGraph: sparse() of the triplets, its column sums and the normalised matrix,
% bit for bit, on 1, 2, 3 and 8 threads (images large enough to be split), NaN pixels
% included; N is symmetric.
rand('seed', 11);
photo = uint8(255 * rand(70, 90, 3));
speckled = 255 * rand(64, 64, 3); speckled(5, 7, 2) = NaN; speckled(40, 1, 1) = NaN;
graphs = {photo, speckled, rand(64, 64, 3), 255 * rand(5, 21)};
for k = 1:numel(graphs)
  g = graphs{k};
  if ndims(g) == 3, n = size(g, 1) * size(g, 2); else, n = size(g, 1) * floor(size(g, 2) / 3); end
  evalc('[a, b, c] = pixelAffinity(g, 3);');
  [W, d, N] = graph_from_triplets(a, b, c, n);
  [i, j, w] = find(W);
  for threads = {'1', '2', '3', '8'}
    setenv('MEXTOOLBOX_THREADS', threads{1});
    [W2, d2] = pixelGraph(g, 3);
    [N2, d3] = pixelGraph(g, 3, 'normalized');
    [i2, j2, w2] = find(W2);
    assert(issparse(W2) && isequal([i j], [i2 j2]) && same_bits(w, w2), 'W differs on %s threads', threads{1});
    assert(same_bits(d, d2) && same_bits(d, d3));
    [i, j, v] = find(N); [i3, j3, v3] = find(N2);
    assert(isequal([i j], [i3 j3]) && same_bits(v, v3) && issymmetric(N2), 'N differs on %s threads', threads{1});
    [a2, b2, c2] = pixelAffinity(g, 3);
    assert(same_bits(a, a2) && same_bits(b, b2) && same_bits(c, c2), 'triplets differ on %s threads', threads{1});
  end
  setenv('MEXTOOLBOX_THREADS', '');
end
err = expect_rejected('form should be ''normalized''.', 1, 'pixelGraph', photo, 1, 'normalised');
assert(strcmp(err.identifier, 'mextoolbox:pixelGraph:value'));
out = evalc('W = pixelGraph(photo, 1);');
assert(isempty(out));

disp('test_affinity: all checks passed');
