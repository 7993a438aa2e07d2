function demo_chisq()
% DEMO_CHISQ  Chi-square kernels of histograms.
%   Makes three groups of histograms, each drawn around its own profile,
%   computes their chi-square kernel matrix with HIST_KERNEL and shows that
%   histograms of one group are closer to each other than to the others.

  saved_rng = rng();
  restore_rng = onCleanup(@() rng(saved_rng));   % the caller's random state, back on return
  rng(1);
  bins = 32; perGroup = 6; groups = 3;
  t = linspace(0, 1, bins)';
  profiles = [exp(-((t - 0.2) / 0.1).^2), exp(-((t - 0.5) / 0.15).^2), 0.2 + t];
  [X, label] = histogram_groups(profiles, perGroup);

  gamma = 2;
  tic; K = hist_kernel(X, gamma); elapsed = toc;
  fprintf('hist_kernel: %d histograms of %d bins, gamma = %g, %.1f ms\n', ...
         size(X, 2), bins, gamma, 1000 * elapsed);
  fprintf('symmetric: %d, unit diagonal: %d\n', isequal(K, K.'), all(diag(K) == 1));

  same = bsxfun(@eq, label', label) & ~eye(size(X, 2));
  fprintf('mean kernel value within a group:   %.4f\n', mean(K(same)));
  fprintf('mean kernel value between groups:   %.4f\n', mean(K(~same & ~eye(size(X, 2)))));
  fprintf('group means (rows and columns are groups):\n');
  for a = 1:groups
    for b = 1:groups
      block = K(label == a, label == b);
      if a == b, block = block(~eye(perGroup)); end
      fprintf('  %.4f', mean(block(:)));
    end
    fprintf('\n');
  end
  [~, nearest] = max(K - eye(size(X, 2)));
  fprintf('nearest neighbour in the same group: %d of %d histograms\n', ...
         sum(label(nearest) == label), size(X, 2));

  demo_low_rank(profiles, gamma);
end

% Low-rank factors: K(P, P) ~ G * G' from LRK_HIST and LRK_HIST_PAIR, without the
% n-by-n matrix; the error against HIST_KERNEL falls as the rank grows.
function demo_low_rank(profiles, gamma)
  [bins, groups] = size(profiles);
  [X, label] = histogram_groups(profiles, 300);
  n = size(X, 2);
  K = hist_kernel(X, gamma);

  fprintf('\nlrk_hist: %d histograms; K(P, P) ~ G * G'' of rank r\n', n);
  fprintf('   r   residual ratio   max |K - G*G''|   relative error    time\n');
  for r = [1 2 4 8 16 32 64]
    tic; [G, P, rank, ratio] = lrk_hist(X, gamma, 0, r); elapsed = toc;
    E = K(P, P) - G * G';
    fprintf('%4d   %14.3e   %14.3e   %14.3e   %5.1f ms\n', rank, ratio, max(abs(E(:))), ...
            norm(E, 'fro') / norm(K, 'fro'), 1000 * elapsed);
  end

  eta = 0.01 * n;
  [G, P, rank, ratio] = lrk_hist(X, gamma, eta, n);
  fprintf('with tolerance %g on the residual sum the factorisation stops at rank %d (ratio %.1e)\n', ...
          eta, rank, ratio);

  % In use: the mean kernel value between two groups is the product of the groups'
  % mean rows of G, found without the n-by-n matrix.
  fprintf('group means of K from the factor (from K itself in brackets):\n');
  groupOf = label(P);
  for a = 1:groups
    for b = 1:groups
      fromFactor = mean(G(groupOf == a, :), 1) * mean(G(groupOf == b, :), 1)';
      fprintf('  %.4f (%.4f)', fromFactor, mean(mean(K(label == a, label == b))));
    end
    fprintf('\n');
  end

  % Two blocks: the first half of the bins and the second half, each with its own
  % chi-square kernel; the factor is of their mean.
  split = floor(bins / 2);
  Kpair = (hist_kernel(X(split+1:end, :), gamma) + hist_kernel(X(1:split, :), gamma)) * 0.5;
  fprintf('\nlrk_hist_pair: the same histograms split after bin %d\n', split);
  fprintf('   r   residual ratio   max |K - G*G''|\n');
  for r = [1 4 16 64]
    [G, P, rank, ratio] = lrk_hist_pair(X, gamma, 0, r, split);
    E = Kpair(P, P) - G * G';
    fprintf('%4d   %14.3e   %14.3e\n', rank, ratio, max(abs(E(:))));
  end
end

% PERGROUP normalised histograms around each column of PROFILES, each bin scaled by a
% random factor in [0.5, 1.5); LABEL(k) is the group of histogram k.
function [X, label] = histogram_groups(profiles, perGroup)
  [bins, groups] = size(profiles);
  X = zeros(bins, groups * perGroup);
  for g = 1:groups
    for k = 1:perGroup
      h = profiles(:, g) .* (0.5 + rand(bins, 1));
      X(:, (g - 1) * perGroup + k) = h / sum(h);
    end
  end
  label = kron(1:groups, ones(1, perGroup));
end
