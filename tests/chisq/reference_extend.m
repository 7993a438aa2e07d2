function F = reference_extend(Y, X, gamma, G, P, s)
% REFERENCE_EXTEND  The factor rows of new samples as the toolbox computed them in
% interpreted code, over hist_kernel's cross kernel, before the extensions were
% compiled: the reference their bits are compared with. S < 0 stands for the
% one-block kernel of lrk_hist, S >= 0 for the two-block kernel of lrk_hist_pair.
  if s < 0
    kernel = @(A, B) hist_kernel(A, gamma(1), B);
  else
    split = fix(s(1));
    kernel = @(A, B) pair_kernel(A, B, gamma(1), split);
  end
  n = size(X, 2);

  % The factor's rank: the leading columns whose diagonal entry is positive.
  r = size(G, 2);
  k = 0;
  while k < min(n, r) && G(k + 1, k + 1) > 0
    k = k + 1;
  end

  % Row f of a new sample solves L * f' = kernel with the k pivots, L the leading
  % lower triangle of G: the kernel entry, minus the products of the earlier columns
  % one at a time, oldest first, then one division.
  m = size(Y, 2);
  F = zeros(m, r);
  if k == 0 || m == 0
    return;
  end
  K = kernel(Y, X(:, P(1:k)));
  for c = 1:k
    column = K(:, c);
    for e = 1:c - 1
      column = column - F(:, e) * G(c, e);
    end
    F(:, c) = column / G(c, c);
  end
end

% The mean of the two block kernels, the second block's added to the first's.
function K = pair_kernel(A, B, gamma, split)
  first = hist_kernel(A(1:split, :), gamma, B(1:split, :));
  second = hist_kernel(A(split+1:end, :), gamma, B(split+1:end, :));
  K = (second + first) * 0.5;
end
