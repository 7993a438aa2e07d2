% OCTAVE_HIST_KERNEL  The chi-square kernel matrix in vectorised Octave code: one
% column of distances per sample, as whole-matrix operations. A peer in the benchmarks.
function K = octave_hist_kernel(X, gamma)
  n = columns(X);
  K = ones(n);
  for i = 1:n-1
    x = X(:, i); Y = X(:, i+1:n);
    q = x + Y; q(q == 0) = 1;
    k = exp((-gamma) * sum((x - Y).^2 ./ q, 1));
    K(i+1:n, i) = k'; K(i, i+1:n) = k;
  end
end
