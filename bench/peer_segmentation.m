% The segmentation job three ways, in alternating rounds (ROUNDS, default 3), on
% scikit-image's astronaut (512 x 512, uint8), radius 3, 6 segments:
%   - pixelSegments, one call, at the peers' tolerance and at its own default;
%   - the m-code pipeline: pixelAffinity, sparse, the normalisation, eigs, k-means;
%   - numpy, scipy and scikit-learn (bench/segmentation_pipeline.py), where installed.
% Then spectralEmbedding against eigs(N, 6, 'la') on the same N at 256 x 256 and
% 512 x 512, in alternating rounds: eigs is given as its tolerance the residual
% spectralEmbedding reached, so both end at about the same residual; both residuals
% are printed. Each timed call starts at least 0.5 s after the last eigs (see below).
% Also the first call of pixelSegments in a fresh octave-cli.
warning('off', 'all');
here = fileparts(mfilename('fullpath'));
addpath(fullfile(fileparts(here), 'tests', 'octave'));
photo = '/usr/lib/python3/dist-packages/skimage/data/astronaut.png';
if ~exist(photo, 'file')
  fprintf('peer_segmentation: %s not found (python3-skimage): skipped\n', photo);
  return;
end
rounds = str2double(getenv('ROUNDS'));
if isnan(rounds), rounds = 3; end
tolerance = 1e-2;
img = imread(photo);
[H, W, ~] = size(img);
n = H * W;
k = 6;
python = exist('/usr/bin/python3', 'file') && system('/usr/bin/python3 -c "import sklearn, skimage" 2>/dev/null') == 0;

function [t, residual] = mcode_pipeline(img, k, tolerance)
  [H, W, ~] = size(img);
  n = H * W;
  tic;
  [~, i, j, w] = evalc('pixelAffinity(img, 3)');
  [~, ~, N] = graph_from_triplets(i, j, w, n);
  options = struct('tol', tolerance, 'v0', ones(n, 1) / sqrt(n));
  [V, D] = eigs(N, k, 'la', options);
  U = V ./ repmat(max(sqrt(sum(V .^ 2, 2)), realmin), 1, k);
  labels = plain_kmeans(U, k);
  t = toc;
  residual = max(sqrt(sum((N * V - V * D) .^ 2, 1)));
end

% Lloyd steps from the farthest-first start (Octave has no kmeans of its own).
function labels = plain_kmeans(U, k)
  n = size(U, 1);
  centres = U(1, :);
  for c = 2:k
    [~, far] = max(min(sq(U, centres), [], 2));
    centres(c, :) = U(far, :);
  end
  labels = zeros(n, 1);
  for step = 1:100
    [~, next] = min(sq(U, centres), [], 2);
    if isequal(next, labels), break; end
    labels = next;
    for c = 1:k
      if any(labels == c), centres(c, :) = mean(U(labels == c, :), 1); end
    end
  end
end

function D = sq(U, C)
  D = zeros(size(U, 1), size(C, 1));
  for c = 1:size(C, 1)
    D(:, c) = sum((U - repmat(C(c, :), size(U, 1), 1)) .^ 2, 2);
  end
end

fprintf('segmentation of a %dx%d photo, radius 3, %d segments, tolerance %g, %d rounds (load %s)\n', ...
        H, W, k, tolerance, rounds, fileread('/proc/loadavg')(1:14));
% pixelSegments twice: at the peers' tolerance, and at its own default (5e-3).
times = zeros(rounds, 4);
residuals = zeros(rounds, 4);
function r = largest_residual(img, V)
  N = pixelGraph(img, 3, 'normalized');
  lambda = sum(V .* (N * V), 1);
  r = max(sqrt(sum((N * V - V .* repmat(lambda, size(V, 1), 1)) .^ 2, 1)));
end
for round = 1:rounds
  tic;
  [labels, V] = pixelSegments(img, k, 'Tolerance', tolerance);
  times(round, 1) = toc;
  residuals(round, 1) = largest_residual(img, V);
  tic;
  [labels, V] = pixelSegments(img, k);
  times(round, 4) = toc;
  residuals(round, 4) = largest_residual(img, V);
  [times(round, 2), residuals(round, 2)] = mcode_pipeline(img, k, tolerance);
  if python
    [~, out] = system(sprintf('/usr/bin/python3 %s/segmentation_pipeline.py 512 %g', here, tolerance));
    fprintf('  %s', out);
    whole = sscanf(out(strfind(out, 'whole') + 5:end), '%f', 1);
    times(round, 3) = whole / 1000;
    residuals(round, 3) = sscanf(out(strfind(out, 'residual') + 8:end), '%f', 1);
  end
  fprintf(['round %d: pixelSegments %.0f ms (residual %.1e), at its default tolerance %.0f ms (%.1e), ' ...
           'm-code %.0f ms (%.1e), python %.0f ms (%.1e)\n'], round, 1000 * times(round, 1), residuals(round, 1), ...
          1000 * times(round, 4), residuals(round, 4), 1000 * times(round, 2), residuals(round, 2), ...
          1000 * times(round, 3), residuals(round, 3));
end
m = median(times, 1);
fprintf(['median: pixelSegments %.0f ms, at its default %.0f ms; m-code pipeline %.0f ms (%.1fx, %.1fx), ' ...
         'python %.0f ms (%.1fx, %.1fx)\n'], 1000 * m(1), 1000 * m(4), 1000 * m(2), m(2) / m(1), m(2) / m(4), ...
        1000 * m(3), m(3) / m(1), m(3) / m(4));

for side = [256 512]
  part = img;
  if side == 256, part = img(1:2:end, 1:2:end, :); end
  N = pixelGraph(part, 3, 'normalized');
  nn = size(N, 1);
  for target = [1e-2 1e-3]
    ours = zeros(rounds, 1);
    theirs = zeros(rounds, 1);
    for round = 1:rounds
      tic;
      [V, lambda, residual, products] = spectralEmbedding(N, k, 'ImageSize', [side side], 'Tolerance', target);
      ours(round) = toc;
      reached = max(residual);
      options = struct('tol', reached, 'v0', ones(nn, 1) / sqrt(nn), 'maxit', 3000);
      tic;
      [Ve, De] = eigs(N, k, 'la', options);
      theirs(round) = toc;
      % The BLAS threads eigs woke keep spinning for about 0.1 s after it returns,
      % sharing the cores with whatever runs next (spectralEmbedding took 243 against
      % 140 ms right after eigs at 512 x 512): let them go idle first.
      pause(0.5);
    end
    eigs_residual = max(sqrt(sum((N * Ve - Ve * De) .^ 2, 1)));
    fprintf(['%dx%d: spectralEmbedding(tolerance %g) %.0f ms, %d products, residual %.1e; ' ...
             'eigs(tol %.1e) %.0f ms, residual %.1e: %.1fx (medians of %d alternating rounds)\n'], side, side, ...
            target, 1000 * median(ours), products, reached, reached, 1000 * median(theirs), eigs_residual, ...
            median(theirs) / median(ours), rounds);
    fprintf('   1 - lambda: spectralEmbedding %s | eigs %s\n', sprintf('%.2e ', 1 - lambda), ...
            sprintf('%.2e ', 1 - sort(diag(De), 'descend')));
  end
end

% The first call in a fresh process: loading the modules, first allocations.
toolbox = fileparts(which('pixelSegments'));
command = ['octave-cli --no-gui --norc --no-history --quiet --eval "warning(''off'', ''all''); addpath(''' toolbox ''');' ...
           ' img = imread(''' photo '''); tic; pixelSegments(img, 6);' ...
           ' fprintf(''first pixelSegments call in a fresh octave-cli: %.0f ms'', 1000 * toc); tic; pixelSegments(img, 6);' ...
           ' fprintf('', the second: %.0f ms\n'', 1000 * toc);"'];
system(command);
