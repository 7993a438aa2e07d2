function demo_affinity(png_file)
% DEMO_AFFINITY  Segments a photo through its pixel affinity graph.
%   Reads a small colour photo (coffee.png beside this file: 100 rows by 150
%   columns, uint8), builds its affinity graph with PIXELAFFINITY straight from
%   the array imread gives, takes the leading eigenvectors of the graph's
%   normalised affinity matrix (the spectral embedding of its Laplacian),
%   groups the pixels with k-means and writes the photo, the segments in their
%   mean colours and the segment boundaries as a PNG: DEMO_AFFINITY(PNG_FILE),
%   by default demo_affinity.png in the temporary folder (tempdir). The random
%   generator is left as it was. The photo is public domain (CC0; see
%   coffee.txt beside it).

  if nargin < 1
    png_file = fullfile(tempdir, 'demo_affinity.png');
  end
  saved_rng = rng();
  restore_rng = onCleanup(@() rng(saved_rng));

  here = fileparts(mfilename('fullpath'));
  img = imread(fullfile(here, 'coffee.png'));
  [H, W, ~] = size(img);
  P = H * W;
  segments = 6;

  radius = 2;
  tic;
  [first, second, weight] = pixelAffinity(img, radius);   % prints two progress lines
  graph_time = toc;
  fprintf('pixelAffinity: %dx%d %s photo, radius %d: %d triplets in %.1f ms\n', ...
          H, W, class(img), radius, numel(weight), 1000 * graph_time);
  % The photo is read in its own layout: a pixel's index is row + col*H, and each
  % triplet joins pixels at most RADIUS rows and columns apart.
  rows_apart = abs(mod(first, H) - mod(second, H));
  columns_apart = abs(floor(first / H) - floor(second / H));
  fprintf('farthest pair: %d rows, %d columns apart\n', max(rows_apart), max(columns_apart));
  [~, ~, weight_of_doubles] = pixelAffinity(double(img), radius);
  fprintf('same weights, to the bit, from double(img): %d\n', ...
          isequal(typecast(weight, 'uint64'), typecast(weight_of_doubles, 'uint64')));
  A = sparse(first + 1, second + 1, weight, P, P);
  fprintf('graph: symmetric %d, empty diagonal %d, weights in (%.3g, %.3g)\n', ...
          isequal(A, A.'), nnz(diag(A)) == 0, min(weight), max(weight));

  % A faint link between 4-neighbours, far below the colour weights, keeps the graph
  % connected, so that no eigenvalue 1 of the normalised affinity is repeated
  % exactly (the eigensolver then misses some of its eigenvectors).
  index = reshape(1:P, H, W);
  up = index(1:end-1, :); down = index(2:end, :);
  left = index(:, 1:end-1); right = index(:, 2:end);
  from = [up(:); left(:)]; to = [down(:); right(:)];
  A = A + 1e-3 * sparse([from; to], [to; from], 1, P, P);

  % Spectral embedding: leading eigenvectors of D^-1/2 A D^-1/2, rows normalised.
  d = full(sum(A, 2));
  Dh = spdiags(1 ./ sqrt(d), 0, P, P);
  N = Dh * A * Dh;
  N = (N + N.') / 2;
  % The eigenvalues near 1 lie close together, so they are found by shift and invert
  % just above 1 (where N - sigma*I is definite), from a fixed start vector.
  options.v0 = 1 + mod((1:P)' * 7919, 101) / 101;
  [V, E] = eigs(N, segments, 1.001, options);
  V = bsxfun(@rdivide, V, sqrt(sum(V.^2, 2)));
  labels = kmeans_rows(V, segments);
  fprintf('1 - leading eigenvalues of the normalised affinity: %s\n', sprintf('%.2g ', 1 - sort(diag(E), 'descend')));
  fprintf('segments: %d, pixels in each: %s\n', segments, sprintf('%d ', accumarray(labels, 1)'));

  % Picture: the photo, then each segment painted with its mean colour, then the
  % segment boundaries in white over the photo; every pixel shown as a 2x2 block.
  photo = double(img);
  flat = reshape(photo, P, 3);
  means = zeros(segments, 3);
  for k = 1:segments
    means(k, :) = mean(flat(labels == k, :), 1);
  end
  segmented = reshape(means(labels, :), H, W, 3);
  L = reshape(labels, H, W);
  edge = [diff(L) ~= 0; false(1, W)] | [diff(L, 1, 2) ~= 0, false(H, 1)];
  outlined = photo;
  for c = 1:3
    plane = outlined(:, :, c);
    plane(edge) = 255;
    outlined(:, :, c) = plane;
  end
  gap = 255 * ones(H, 2, 3);
  picture = uint8([photo, gap, segmented, gap, outlined]);
  picture = picture(kron(1:H, ones(1, 2)), kron(1:size(picture, 2), ones(1, 2)), :);
  imwrite(picture, png_file);
  fprintf('wrote %s (%dx%d): photo | segments in mean colour | boundaries\n', ...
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
