function demo_affinity(png_file)
% DEMO_AFFINITY  Segments a photo through its pixel affinity graph.
%   Reads a small colour photo (coffee.png beside this file: 100 rows by 150
%   columns, uint8) and splits it into six segments with PIXELSEGMENTS, in one
%   call: the normalised pixel affinity graph (PIXELGRAPH), its leading
%   eigenvectors (SPECTRALEMBEDDING) and k-means on their rows. Then writes the
%   photo, the segments in their mean colours and the segment boundaries as a
%   PNG: DEMO_AFFINITY(PNG_FILE), by default demo_affinity.png in the temporary
%   folder (tempdir), and shows it in a figure. The random generator is left
%   as it was. The photo is
%   public domain (CC0; see coffee.txt beside it).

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

  tic;
  [labels, V] = pixelSegments(img, segments);
  fprintf('pixelSegments: %dx%d %s photo, %d segments in %.0f ms\n', H, W, class(img), segments, 1000 * toc);
  fprintf('pixels in each segment: %s\n', sprintf('%d ', accumarray(labels(:), 1)'));
  % The same job step by step: the graph, its eigenvectors, their residuals.
  N = pixelGraph(img, 3, 'normalized');
  [V2, lambda, residual] = spectralEmbedding(N, segments, 'ImageSize', [H, W], 'Tolerance', 5e-3);
  fprintf('1 - leading eigenvalues: %s\nrelative residuals: %s\nsame embedding as pixelSegments: %d\n', ...
          sprintf('%.2g ', 1 - lambda), sprintf('%.1e ', residual), isequal(V, V2));
  labels = labels(:);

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
  % Shown in a figure where there is a screen; headless (octave-cli without a
  % display) the figure is drawn unseen and closed.
  headless = isempty(getenv('DISPLAY')) && ~ispc() && ~ismac();
  quiet = warning('off', 'Octave:gnuplot-graphics');
  restore_warning = onCleanup(@() warning(quiet));
  if headless
    shown = figure('visible', 'off');
  else
    shown = figure();
  end
  image(picture);
  axis image off;
  title('photo | pixelSegments(photo, 6) in mean colours | boundaries');
  drawnow;
  if headless
    close(shown);
  end
end
