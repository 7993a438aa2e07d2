function demo_affinity(png_file)
% DEMO_AFFINITY  Segments a colour image through its pixel affinity graph.
%   Paints a small noisy image of four coloured regions, builds its affinity
%   graph with PIXELAFFINITY, takes the leading eigenvectors of the graph's
%   normalised affinity matrix (the spectral embedding of its Laplacian),
%   groups the pixels with k-means and writes the image beside the
%   segmentation as a PNG: DEMO_AFFINITY(PNG_FILE), by default
%   demo_affinity.png in the current folder.

  if nargin < 1
    png_file = fullfile(pwd, 'demo_affinity.png');
  end

  % Four regions: a background, a disc, a square and a stripe, with noise.
  side = 64; regions = 4;
  [col, row] = meshgrid(1:side, 1:side);
  truth = ones(side);
  truth((row - 22).^2 + (col - 22).^2 <= 13^2) = 2;
  truth(36:56, 34:58) = 3;
  truth(abs(row - (70 - col)) <= 4 & row < 34 & col > 38) = 4;
  palette = [60 90 160; 210 60 50; 70 170 80; 230 200 60];
  rng(5);
  img = zeros(side, side, 3);
  for c = 1:3
    img(:, :, c) = reshape(palette(truth(:), c), side, side) + 8 * randn(side);
  end
  img = min(max(img, 0), 255);

  radius = 2;
  tic;
  [first, second, weight] = pixelAffinity(img, radius);   % prints two progress lines
  graph_time = toc;
  P = side * side;
  W = sparse(first + 1, second + 1, weight, P, P);
  fprintf('pixelAffinity: %dx%d colour image, radius %d: %d triplets in %.1f ms\n', ...
         side, side, radius, numel(weight), 1000 * graph_time);
  fprintf('graph: symmetric %d, empty diagonal %d, weights in (%.3g, %.3g)\n', ...
         isequal(W, W.'), nnz(diag(W)) == 0, min(weight), max(weight));

  % Regions that share no link leave the eigenvalue 1 of the normalised affinity
  % repeated exactly, and the eigensolver then misses some of its eigenvectors. A
  % faint link between 4-neighbours, far below the colour weights, keeps the graph
  % connected, so each region shows as its own eigenvalue just below 1.
  index = reshape(1:P, side, side);
  up = index(1:end-1, :); down = index(2:end, :);
  left = index(:, 1:end-1); right = index(:, 2:end);
  from = [up(:); left(:)]; to = [down(:); right(:)];
  W = W + 1e-3 * sparse([from; to], [to; from], 1, P, P);

  % Spectral embedding: leading eigenvectors of D^-1/2 W D^-1/2, rows normalised.
  d = full(sum(W, 2));
  Dh = spdiags(1 ./ sqrt(d), 0, P, P);
  A = Dh * W * Dh;
  A = (A + A.') / 2;
  [V, E] = eigs(A, regions, 'la');
  V = bsxfun(@rdivide, V, sqrt(sum(V.^2, 2)));
  labels = kmeans_rows(V, regions);

  % Match segments to the painted regions (by majority) to report agreement.
  matched = zeros(size(labels));
  for k = 1:regions
    matched(labels == k) = mode(truth(labels == k));
  end
  agree = mean(matched == truth(:));
  fprintf('1 - leading eigenvalues of the normalised affinity: %s\n', sprintf('%.2g ', 1 - sort(diag(E), 'descend')));
  fprintf('segments: %d, pixels in each: %s\n', regions, sprintf('%d ', accumarray(labels, 1)'));
  fprintf('pixels agreeing with the painted regions: %.1f%%\n', 100 * agree);

  % Picture: the image, then each segment painted with its mean colour, then the
  % segment boundaries in white over the image; every pixel shown as a 4x4 block.
  flat = reshape(img, P, 3);
  means = zeros(regions, 3);
  for k = 1:regions
    means(k, :) = mean(flat(labels == k, :), 1);
  end
  segmented = reshape(means(labels, :), side, side, 3);
  L = reshape(labels, side, side);
  edge = [diff(L) ~= 0; false(1, side)] | [diff(L, 1, 2) ~= 0, false(side, 1)];
  outlined = img;
  for c = 1:3
    plane = outlined(:, :, c);
    plane(edge) = 255;
    outlined(:, :, c) = plane;
  end
  gap = 255 * ones(side, 2, 3);
  picture = uint8([img, gap, segmented, gap, outlined]);
  picture = picture(kron(1:side, ones(1, 4)), kron(1:size(picture, 2), ones(1, 4)), :);
  imwrite(picture, png_file);
  fprintf('wrote %s (%dx%d): image | segments in mean colour | boundaries\n', ...
         png_file, size(picture, 2), size(picture, 1));
end

% Plain k-means on the rows of V, seeded deterministically by farthest points.
function labels = kmeans_rows(V, k)
  n = size(V, 1);
  centres = V(1, :);
  for c = 2:k
    dist = min(sqdist(V, centres), [], 2);
    [~, far] = max(dist);
    centres(c, :) = V(far, :);
  end
  labels = zeros(n, 1);
  for iteration = 1:100
    [~, next] = min(sqdist(V, centres), [], 2);
    if isequal(next, labels), break; end
    labels = next;
    for c = 1:k
      if any(labels == c), centres(c, :) = mean(V(labels == c, :), 1); end
    end
  end
end

function D = sqdist(V, C)
  D = bsxfun(@plus, sum(V.^2, 2), sum(C.^2, 2)') - 2 * V * C';
end
