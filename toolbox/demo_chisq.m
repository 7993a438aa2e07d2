function demo_chisq()
% DEMO_CHISQ  Chi-square kernels of histograms.
%   Makes three groups of histograms, each drawn around its own profile,
%   computes their chi-square kernel matrix with HIST_KERNEL and shows that
%   histograms of one group are closer to each other than to the others.

  rand('seed', 1);
  bins = 32; perGroup = 6; groups = 3;
  t = linspace(0, 1, bins)';
  profiles = [exp(-((t - 0.2) / 0.1).^2), exp(-((t - 0.5) / 0.15).^2), 0.2 + t];
  X = zeros(bins, groups * perGroup);
  for g = 1:groups
    for k = 1:perGroup
      h = profiles(:, g) .* (0.5 + rand(bins, 1));
      X(:, (g - 1) * perGroup + k) = h / sum(h);
    end
  end
  label = kron(1:groups, ones(1, perGroup));

  gamma = 2;
  tic; K = hist_kernel(X, gamma); elapsed = toc;
  printf('hist_kernel: %d histograms of %d bins, gamma = %g, %.1f ms\n', ...
         columns(X), bins, gamma, 1000 * elapsed);
  printf('symmetric: %d, unit diagonal: %d\n', isequal(K, K.'), all(diag(K) == 1));

  same = bsxfun(@eq, label', label) & ~eye(columns(X));
  printf('mean kernel value within a group:   %.4f\n', mean(K(same)));
  printf('mean kernel value between groups:   %.4f\n', mean(K(~same & ~eye(columns(X)))));
  printf('group means (rows and columns are groups):\n');
  for a = 1:groups
    for b = 1:groups
      block = K(label == a, label == b);
      if a == b, block = block(~eye(perGroup)); end
      printf('  %.4f', mean(block(:)));
    end
    printf('\n');
  end
  [~, nearest] = max(K - eye(columns(X)));
  printf('nearest neighbour in the same group: %d of %d histograms\n', ...
         sum(label(nearest) == label), columns(X));
end
